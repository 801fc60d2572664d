#include "runtime/worker_threads.h"

#include "runtime/system_calls.h"

int worker_thread_count(const worker_pool_rule& rule)
{
    const int cap = rule.most_threads < worker_threads_max ? rule.most_threads : worker_threads_max;
    if (cap <= 0) return 0;
    SYSTEM_INFO system = {};
    GetSystemInfo(&system);
    const int processors = static_cast<int>(system.dwNumberOfProcessors);
    if (processors <= 1) return rule.on_one_processor < cap ? rule.on_one_processor : cap;
    return processors < cap ? processors : cap;
}

int start_worker_threads(const worker_pool_rule& rule, int count, LPTHREAD_START_ROUTINE body,
                         void* (*parameter)(void* context, int index), void* context, HANDLE* threads)
{
    if (count > worker_threads_max) count = worker_threads_max;
    int started = 0;
    for (int i = 0; i < count; ++i) {
        HANDLE thread = system_calls.create_thread(nullptr, rule.stack_size, body, parameter(context, started),
                                                   STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        if (thread != nullptr) {
            threads[started++] = thread;
        } else if (rule.failure == on_start_failure::stop) {
            break;
        }
    }
    return started;
}

void join_worker_threads(HANDLE* threads, int count)
{
    if (count <= 0) return;
    WaitForMultipleObjects(static_cast<DWORD>(count), threads, TRUE, INFINITE);
    for (int i = 0; i < count; ++i) CloseHandle(threads[i]);
}
