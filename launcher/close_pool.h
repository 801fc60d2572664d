// Closing written record files on a few threads while the record loop goes
// on. On Windows the close of a freshly written file waits for the file
// system's filters (a scanner looks at the file before the close returns);
// handing the closes to threads lets the main thread go on creating and
// writing the next records meanwhile.
#pragma once

#include <windows.h>

// Main thread. Closes a fully written record file: on a pool thread once the
// run has unpacked more than a few records (a small payload never starts a
// thread), else at once. The pool has one thread per processor, at most two:
// one even on a single processor, since a close waits in the file system,
// not on a processor. A close
// that fails is reported like a failed write of its record ("Error, couldn't
// unpack file to target path." with the close's system error): on the spot
// when closed here, else at the next call here or of finish_record_closes,
// before any later record's report.
void close_record_file(HANDLE file);

// Main thread. Waits until every file handed over is closed, ends the pool's
// threads (later closes are made at once), then reports the earliest failed
// close if there was one. Called before the child starts and before a later
// record's own failure is reported.
void finish_record_closes();

// Any thread. Waits until every file handed over before the call is closed;
// reports nothing. Called before anything is deleted, so that no deletion
// meets a record file that is still open.
void wait_for_record_closes();

// For tests: the number of pool threads running (0 before the pool starts
// and once finish_record_closes has ended them), and of threads waiting in
// finish_record_closes, wait_for_record_closes or for a free slot.
int close_pool_threads();
int close_pool_waiters();
