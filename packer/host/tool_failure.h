// How voskar-pack ends on bad input or a failed step: one line on standard
// error, every temporary file of the run removed, a non-zero exit status.
// There is no error code to pass up: a failing operation ends the process.
#pragma once

#include <string>

// mingw-w64 builds use its own C99 printf (__USE_MINGW_ANSI_STDIO), which
// the compiler checks as gnu_printf.
#ifdef __MINGW32__
#define VOSKAR_PRINTF_FORMAT gnu_printf
#else
#define VOSKAR_PRINTF_FORMAT printf
#endif

// message as fail, warn and note write it: what a terminal would act on
// (controls, line and paragraph separators, bidirectional marks) as
// \u{HEX}, bytes of no UTF-8 sequence in the C1 range as \x{HEX}, the rest
// unchanged.
std::string shown_message(const std::string& message);

// Status for a failed run (bad input, unreadable file, failed tool).
inline constexpr int failure_exit_status = 1;
// Status for a command line that cannot be understood.
inline constexpr int usage_exit_status = 2;

// Writes "voskar-pack: " and the formatted message as one line to standard
// error, removes the temporaries and exits with failure_exit_status.
[[noreturn]] void fail(const char* format, ...) __attribute__((format(VOSKAR_PRINTF_FORMAT, 1, 2)));

// As fail, with a hint to --help and usage_exit_status.
[[noreturn]] void fail_usage(const char* format, ...) __attribute__((format(VOSKAR_PRINTF_FORMAT, 1, 2)));

// Writes "voskar-pack: warning: " and the message as one line; the run goes
// on. Nothing is written once set_message_level has silenced warnings.
void warn(const char* format, ...) __attribute__((format(VOSKAR_PRINTF_FORMAT, 1, 2)));

// Writes "voskar-pack: " and the message as one line, only with --verbose.
void note(const char* format, ...) __attribute__((format(VOSKAR_PRINTF_FORMAT, 1, 2)));

// What reaches standard error besides failures: quiet drops warnings,
// verbose adds notes. Failures are always written.
void set_message_level(bool quiet, bool verbose);

// Registers a file or directory that the run creates and must not leave
// behind on failure. Later entries are removed first, so a directory
// registered before its files is removed after them. At most 32 entries.
void remember_temporary(const std::string& path);

// Sets the function that fail() calls before it exits, to undo what a step
// has made so far (nullptr: none). The step's own list may be of any length,
// which the registered temporaries are not; it is not run on a signal.
void set_failure_cleanup(void (*cleanup)());

// Removes every registered temporary that still exists and forgets them all.
// Also called on failure and on SIGINT, SIGTERM and SIGHUP.
void remove_temporaries();

// Installs the signal handlers that remove the temporaries on interruption.
void install_interrupt_cleanup();
