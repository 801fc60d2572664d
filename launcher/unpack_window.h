// The window a windowed build shows while it unpacks: the product name, the
// executable's icon and a progress bar by bytes written, once unpacking has
// taken longer than half a second; or, with --splash, the build's picture
// from the start. Its own thread makes it and loads user32 and gdi32 only
// then, so a start that shows nothing loads neither.
#pragma once

#include <stdint.h>

#include <atomic>

// Bytes of records written so far in this run, read by the window's thread.
extern std::atomic<uint64_t> unpacked_bytes;

// Called by the record loop after each write.
inline void note_bytes_written(uint64_t bytes)
{
    unpacked_bytes.fetch_add(bytes, std::memory_order_relaxed);
}

// Starts the window's thread when the build has a window (unpack_window) and
// this process is a GUI-subsystem image without a console; else does
// nothing. The thread shows the progress window only if it has not been
// told to close within 500 ms, the splash picture at once, and either only
// once the desktop already has a top-level window of some other program (so
// that under Wine the launcher never starts the desktop process). Best
// effort: a window that cannot be made leaves the run as it is. Call once,
// by the extracting instance, before the record loop.
void open_unpack_window();

// Tells the window to close and waits for its thread to end, at most 1 s, so
// that neither the application's start nor the launcher's exit waits on a
// window that cannot be made. Does nothing when there is no window thread;
// safe to call more than once.
void close_unpack_window();
