// How far this run's unpacking has come: bytes of records written, counted
// by the record loop and the pool, read by the window that shows progress.
#pragma once

#include <stdint.h>

#include <atomic>

// Bytes of records written so far in this run, read by the window thread.
extern std::atomic<uint64_t> unpacked_bytes;

// Called by the record loop after each write.
inline void note_bytes_written(uint64_t bytes)
{
    unpacked_bytes.fetch_add(bytes, std::memory_order_relaxed);
}
