#include "launcher/unpack/close_pool.h"

#include <stdint.h>

#include "diagnostics/fatal.h"
#include "launcher/unpack/unpack_progress.h"
#include "rules/record_format.h"
#include "runtime/system_calls.h"
#include "runtime/worker_threads.h"

namespace {

// Up to this many records are closed on the main thread: a one-DLL payload,
// or any small one, never starts a thread.
constexpr uint64_t records_before_pool = 16;
// Two threads already take the closes off the main thread; each further one
// holds memory (about a mebibyte under Wine) without making the run faster.
constexpr int max_pool_threads = 2;
// Handed-over files waiting for a thread; the main thread waits when all are
// taken, which bounds the number of open files.
constexpr uint64_t queue_capacity = 64;
// Buffers for the bytes of small records that a pool thread writes: one for
// each thread keeps them busy with files of a few KiB (the main thread takes
// longer to create a file than a pool thread to write and close it), and
// holds a small part of the memory a thread does.
constexpr int buffer_count = max_pool_threads;
// One thread even on a single processor, since a close waits in the file
// system, not on a processor. A pool thread makes two calls: a small stack is
// plenty. A thread that cannot start leaves the pool smaller.
constexpr worker_pool_rule pool_rule = {max_pool_threads, 1, 64 * 1024, on_start_failure::stop};
constexpr uint64_t idle = UINT64_MAX;

SRWLOCK lock = SRWLOCK_INIT;
CONDITION_VARIABLE work_ready = CONDITION_VARIABLE_INIT;
CONDITION_VARIABLE progress = CONDITION_VARIABLE_INIT;  // a close finished or a slot came free

// A handed-over file, with the bytes still to be written to it (none when
// the main thread wrote them).
struct handed_file {
    HANDLE file;
    unsigned char* bytes;
    DWORD size;
};

unsigned char buffers[buffer_count][record_chunk_size];
unsigned char* free_buffers[buffer_count];
int free_buffer_count = 0;

// Tickets number the handed-over files in order: [taken, handed) wait in
// the queue, each thread's current ticket is being written or closed.
handed_file queue[queue_capacity];
uint64_t handed = 0;
uint64_t taken = 0;
uint64_t closing[max_pool_threads];
HANDLE threads[max_pool_threads];
int thread_count = 0;
int waiters = 0;
bool stopping = false;

// The earliest failed close, by ticket.
bool close_failed = false;
uint64_t failed_ticket = idle;
DWORD failed_error = 0;

uint64_t records_closed_here = 0;
bool pool_tried = false;

// Under the lock.
bool all_closed_before(uint64_t target)
{
    if (taken < target) return false;
    for (int i = 0; i < thread_count; ++i) {
        if (closing[i] < target) return false;
    }
    return true;
}

DWORD WINAPI close_thread(void* parameter)
{
    const int self = static_cast<int>(reinterpret_cast<intptr_t>(parameter));
    AcquireSRWLockExclusive(&lock);
    for (;;) {
        while (taken == handed && !stopping) SleepConditionVariableSRW(&work_ready, &lock, INFINITE, 0);
        if (taken == handed) break;
        const uint64_t ticket = taken++;
        const handed_file handed_over = queue[ticket % queue_capacity];
        closing[self] = ticket;
        ReleaseSRWLockExclusive(&lock);

        // A failed write still closes the file, as the fatal report's
        // clean-up would close it on the main thread.
        bool written = true;
        DWORD error = 0;
        if (handed_over.bytes != nullptr) {
            DWORD done = 0;
            written = system_calls.write_file(handed_over.file, handed_over.bytes, handed_over.size, &done,
                                              nullptr) != FALSE;
            if (written) {
                note_bytes_written(done);
            } else {
                error = GetLastError();
            }
            // Free before the close, which may wait in the file system.
            AcquireSRWLockExclusive(&lock);
            free_buffers[free_buffer_count++] = handed_over.bytes;
            if (waiters > 0) WakeAllConditionVariable(&progress);
            ReleaseSRWLockExclusive(&lock);
        }
        const bool closed = system_calls.close_handle(handed_over.file) != FALSE;
        if (written && !closed) error = GetLastError();
        const bool failed = !written || !closed;

        AcquireSRWLockExclusive(&lock);
        closing[self] = idle;
        if (failed && (!close_failed || ticket < failed_ticket)) {
            close_failed = true;
            failed_ticket = ticket;
            failed_error = error;
        }
        if (waiters > 0) WakeAllConditionVariable(&progress);
    }
    ReleaseSRWLockExclusive(&lock);
    return 0;
}

// Each thread is given its slot.
void* thread_slot(void*, int index)
{
    return reinterpret_cast<void*>(static_cast<intptr_t>(index));
}

// Main thread, before the first hand-over. A thread that cannot be created
// leaves the pool smaller; with none, every file is closed here.
void start_pool()
{
    pool_tried = true;
    const int wanted = worker_thread_count(pool_rule);
    for (int i = 0; i < max_pool_threads; ++i) closing[i] = idle;
    for (int i = 0; i < buffer_count; ++i) free_buffers[i] = buffers[i];
    free_buffer_count = buffer_count;
    // Counted before they run: each reads its slot only under the lock, and
    // the slots of threads that did not start stay idle.
    AcquireSRWLockExclusive(&lock);
    thread_count = wanted;
    ReleaseSRWLockExclusive(&lock);
    const int started = start_worker_threads(pool_rule, wanted, close_thread, thread_slot, nullptr, threads);
    AcquireSRWLockExclusive(&lock);
    thread_count = started;
    ReleaseSRWLockExclusive(&lock);
}

// Main thread, with every handed-over file closed. Ends the threads: the
// closes are over, and the deletion that follows the run starts threads of
// its own; under Wine each thread holds about a mebibyte of the process's
// memory for as long as it lives.
void stop_pool()
{
    AcquireSRWLockExclusive(&lock);
    stopping = true;
    WakeAllConditionVariable(&work_ready);
    const int count = thread_count;
    ReleaseSRWLockExclusive(&lock);
    join_worker_threads(threads, count);
    AcquireSRWLockExclusive(&lock);
    thread_count = 0;
    ReleaseSRWLockExclusive(&lock);
}

[[noreturn]] void report_failed_close(DWORD error)
{
    SetLastError(error);
    fatal_unpack_failed();
}

// Under the lock; releases it. Reports a failure that a thread recorded,
// once every file handed over is done: the earliest failure is then known,
// and every record before it is complete, as if each had been written in
// turn.
void release_and_report_failure()
{
    const bool failed = close_failed;
    ReleaseSRWLockExclusive(&lock);
    if (!failed) return;
    wait_for_record_closes();
    AcquireSRWLockExclusive(&lock);
    const DWORD error = failed_error;
    ReleaseSRWLockExclusive(&lock);
    report_failed_close(error);
}

}  // namespace

bool record_pool_running()
{
    if (!pool_tried && records_closed_here >= records_before_pool) start_pool();
    return thread_count > 0;
}

unsigned char* take_record_buffer()
{
    if (!record_pool_running()) return nullptr;
    AcquireSRWLockExclusive(&lock);
    while (free_buffer_count == 0) {
        ++waiters;
        SleepConditionVariableSRW(&progress, &lock, INFINITE, 0);
        --waiters;
    }
    unsigned char* bytes = free_buffers[--free_buffer_count];
    ReleaseSRWLockExclusive(&lock);
    return bytes;
}

void close_record_file(HANDLE file)
{
    if (!record_pool_running()) {
        ++records_closed_here;
        if (!system_calls.close_handle(file)) fatal_unpack_failed();
        return;
    }
    write_and_close_record_file(file, nullptr, 0);
}

void write_and_close_record_file(HANDLE file, unsigned char* bytes, DWORD size)
{
    AcquireSRWLockExclusive(&lock);
    while (handed - taken >= queue_capacity) {
        ++waiters;
        SleepConditionVariableSRW(&progress, &lock, INFINITE, 0);
        --waiters;
    }
    queue[handed % queue_capacity] = {file, bytes, size};
    ++handed;
    WakeConditionVariable(&work_ready);
    // Handed over first: the clean-up after the report waits for this file's
    // close too, so nothing is left open in the directory it deletes.
    release_and_report_failure();
}

void finish_record_closes()
{
    if (thread_count == 0) return;
    AcquireSRWLockExclusive(&lock);
    const uint64_t target = handed;
    while (!all_closed_before(target)) {
        ++waiters;
        SleepConditionVariableSRW(&progress, &lock, INFINITE, 0);
        --waiters;
    }
    const bool failed = close_failed;
    const DWORD error = failed_error;
    ReleaseSRWLockExclusive(&lock);
    stop_pool();
    if (failed) report_failed_close(error);
}

void drain_record_files()
{
    wait_for_record_closes();
    AcquireSRWLockExclusive(&lock);
    release_and_report_failure();
}

void wait_for_record_closes()
{
    AcquireSRWLockExclusive(&lock);
    const uint64_t target = handed;
    while (!all_closed_before(target)) {
        ++waiters;
        SleepConditionVariableSRW(&progress, &lock, INFINITE, 0);
        --waiters;
    }
    ReleaseSRWLockExclusive(&lock);
}

int close_pool_threads()
{
    AcquireSRWLockExclusive(&lock);
    const int count = thread_count;
    ReleaseSRWLockExclusive(&lock);
    return count;
}

int close_pool_waiters()
{
    AcquireSRWLockExclusive(&lock);
    const int count = waiters;
    ReleaseSRWLockExclusive(&lock);
    return count;
}
