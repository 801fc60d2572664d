// Starting and joining the worker threads of the launcher's pools (the
// record closes, the tree deletion's helpers, the cache check's listers): how
// many a pool has, with which stack, and what happens when one cannot start,
// decided in one place from each pool's rule.
#pragma once

#include <windows.h>

// The most threads any pool starts.
inline constexpr int worker_threads_max = 8;

// What a thread that cannot start leaves: a pool that stops there runs with
// the threads started before it; one that goes on tries the rest.
enum class on_start_failure { stop, go_on };

struct worker_pool_rule {
    int most_threads;      // the pool's cap (at most worker_threads_max; 0 or less: no threads)
    int on_one_processor;  // threads on a single processor: the work may wait on something else
    SIZE_T stack_size;     // reserved, not committed
    on_start_failure failure;
};

// How many threads the pool wants: one per processor up to its cap, and
// rule.on_one_processor (at most the cap) when the system reports a single
// processor or none.
int worker_thread_count(const worker_pool_rule& rule);

// Starts up to count (at most worker_threads_max) threads running body, the
// one started as the i-th (i counts the threads started before it) given
// parameter(context, i), with the rule's stack reserved; through the
// system-call table, so a test can refuse a start. Their handles go into
// threads; returns how many started. Never ends the process.
int start_worker_threads(const worker_pool_rule& rule, int count, LPTHREAD_START_ROUTINE body,
                         void* (*parameter)(void* context, int index), void* context, HANDLE* threads);

// Waits until each of the count threads has ended and closes its handle.
void join_worker_threads(HANDLE* threads, int count);
