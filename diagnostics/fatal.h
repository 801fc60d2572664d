// Fatal reports and the internal limit stop.
//
// Every operation here except print_system_error ends the process and does not
// return. A fatal report writes one line and exits with status 2 through the
// runtime's exit (streams flushed). The internal limit stop writes nothing and
// ends the process without exit processing: status 0xC0000409 by fail-fast
// where the processor offers it, otherwise a non-continuable
// STATUS_FATAL_APP_EXIT report and status 3. On either path the clean-up
// registered with set_fatal_exit_cleanup runs first, once.
#pragma once

#include <stdint.h>

// Registers what must run before a fatal report or the internal limit stop
// ends the process (the extracting instance's removal of what it unpacked).
// It runs at most once, on the thread that ends the process, after the report
// is written; a fatal exit from inside it ends the process without running it
// again. Null registers nothing.
void set_fatal_exit_cleanup(void (*cleanup)());

// Ends the process silently (full fixed buffer, failed conversion, failed
// required system query).
[[noreturn]] void internal_limit_stop();

// Writes "<text> ([Error <code>] <system text>)\n" to standard error; the
// system text (FormatMessageA, language 1033) loses its trailing CR/LF and is
// empty when the system has none. Returns.
void print_system_error(const char* text, uint32_t code);

// The line of print_system_error for a system text already fetched: length
// characters at system_text (null or 0 for none). Strips the trailing CR and
// LF characters in place. Returns.
void print_system_error_text(const char* text, uint32_t code, char* system_text, uint32_t length);

// Writes text and a newline to standard output; exit status 2.
[[noreturn]] void fatal_message(const char* text);

// print_system_error, then exit status 2.
[[noreturn]] void fatal_system_error(const char* text, uint32_t code);

// "Error, couldn't unpack file to target path." with GetLastError, read first
// thing: call it directly after the failed WriteFile.
[[noreturn]] void fatal_unpack_failed();

// "Error, couldn't decode attached data." on standard output.
[[noreturn]] void fatal_decode_failed();

// "Error, couldn't find attached data header." on standard output.
[[noreturn]] void fatal_header_not_found();

// "Error, couldn't allocate memory." on standard output.
[[noreturn]] void fatal_out_of_memory();

// "Error, couldn't launch child" with the given system error code.
[[noreturn]] void fatal_launch_failed(uint32_t code);

// "Error, couldn't identify the parent process." on standard error, exit
// status 2: the marked parent's image cannot be read and the system does not
// say which process created this one.
[[noreturn]] void fatal_parent_not_identified();

// "Error, program path too long to launch child (more than <limit>
// characters)." on standard error, exit status 2: the executable is stored
// at a path that no process can be started from.
[[noreturn]] void fatal_program_path_too_long(unsigned long limit);

// "Error, unpacked program path too long to start (more than <limit>
// characters): '<path>'." on standard error, exit status 2: the main program
// is an executable and the path it was unpacked to is longer than a process
// can be started from.
[[noreturn]] void fatal_unpacked_program_path_too_long(const wchar_t* path, unsigned long limit);

// "Error, failed to open '<path>' for writing." on standard error, status 2.
// path is the record file that could not be created.
[[noreturn]] void fatal_open_failed(const wchar_t* path);

// "Error, couldn't runtime expand spec '<template_text>'." on standard error,
// then the internal limit stop.
[[noreturn]] void fatal_template_expansion(const wchar_t* template_text);

// Writes a path line: format holds one "%ls", replaced by text. Units that
// 8-bit output cannot hold are written as "?", so the line is never cut short.
void print_path_line(const char* format, const wchar_t* text);
