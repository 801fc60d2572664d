// The one thread that serves the launcher's windows: the hidden window that
// turns the end of the session into a cleanup (session_end.h) and the window
// shown while unpacking (unpack_window.h). They share a thread because every
// thread costs memory for as long as it lives (about a mebibyte under Wine),
// and the session window's thread lives as long as the run.
#pragma once

// Starts the window thread when this process is a GUI-subsystem image
// without a console and the build has a session window (session_end_window)
// or an unpacking window (unpack_window); else does nothing. The thread
// makes its windows only once the desktop already has a top-level window of
// some other program, so that under Wine the launcher never becomes the
// process that starts the desktop. The session window comes as soon as the
// desktop is there and stays to the end; the progress window shows once
// unpacking has taken 500 ms and is still going, a splash at once. Without a
// session window, a start that unpacks within 500 ms loads no window code.
// Best effort: a thread or window that cannot be made leaves the run as it
// is, without a report. Call once, by the extracting instance, once the
// extraction directory name is final and before the record loop.
// Does nothing when the thread already runs: a cache start that falls back
// to a run of its own keeps the thread its unpacking started.
void start_window_thread();

// The same thread for a cache start that is about to unpack (a first start
// or a repair): the unpacking window alone, never the session window, since
// nothing of the cache is the run's to delete when the session ends. A start
// that finds its copy sound never calls it and loads no window code.
void start_unpack_window_thread();

// Tells the unpacking window to go. One that is not yet being made is given
// up at once; one that is, or shows, is waited for until it is gone, at most
// 1 s, so that neither the application's start nor the launcher's exit waits
// on a window that cannot be made. Does nothing without a window thread, and
// does not wait on that thread itself; safe to call more than once.
void close_unpack_window();
