// Writing and closing record files on a few threads while the record loop
// goes on. On Windows the close of a freshly written file waits for the file
// system's filters (a scanner looks at the file before the close returns),
// and a write waits for the file system; handing small records' bytes and
// the closes to threads lets the main thread go on creating the next records
// and decoding their bytes meanwhile. The main thread still creates every
// file, in record order, so that each open failure is its own record's and
// each record's directories meet the files of the records before it.
#pragma once

#include <windows.h>

// Main thread. Closes a fully written record file: on a pool thread once the
// run has unpacked more than a few records (a small payload never starts a
// thread), else at once. The pool has one thread per processor, at most two:
// one even on a single processor, since a close waits in the file system,
// not on a processor. A close that fails is reported like a failed write of
// its record ("Error, couldn't unpack file to target path." with the close's
// system error): on the spot when closed here, else at the next hand-over,
// drain_record_files or finish_record_closes, before any later record's
// report.
void close_record_file(HANDLE file);

// Main thread. Whether the pool runs: it starts here once the run has closed
// more than a few records (a small payload never starts a thread). While it
// runs, a record file may still be being written by a pool thread.
bool record_pool_running();

// Main thread. A buffer of record_chunk_size bytes for the bytes of one
// record that a pool thread is to write, waiting while all of the pool's few
// buffers are in use; nullptr when the pool does not run (the caller writes
// the record itself then).
unsigned char* take_record_buffer();

// Main thread. Hands over a created record file with its bytes, in a buffer
// from take_record_buffer: a pool thread writes them, notes them written for
// the unpacking window and closes the file, and the buffer is free again. A
// write or close that fails is reported as close_record_file reports a failed
// close.
void write_and_close_record_file(HANDLE file, unsigned char* bytes, DWORD size);

// Main thread. Waits until every file handed over is written and closed and
// reports the earliest failure, as finish_record_closes does, but leaves the
// pool running. Called before a file is made in a way that could cut short a
// file still being written.
void drain_record_files();

// Main thread. Waits until every file handed over is closed, ends the pool's
// threads (later closes are made at once), then reports the earliest failed
// close if there was one. Called before the child starts and before a later
// record's own failure is reported.
void finish_record_closes();

// Any thread. Waits until every file handed over before the call is written
// and closed; reports nothing. Called before anything is deleted, so that no deletion
// meets a record file that is still open.
void wait_for_record_closes();

// For tests: the number of pool threads running (0 before the pool starts
// and once finish_record_closes has ended them), and of threads waiting in
// finish_record_closes, wait_for_record_closes or for a free slot or buffer.
int close_pool_threads();
int close_pool_waiters();
