#include "packer/host/tool_failure.h"

#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "packer/host/progress_line.h"

namespace {

// Fixed storage, so that the signal handler can walk it without allocating.
constexpr int temporary_capacity = 32;
constexpr size_t temporary_path_capacity = 4096;
char temporary_paths[temporary_capacity][temporary_path_capacity];
volatile sig_atomic_t temporary_count = 0;

bool warnings_shown = true;
bool notes_shown = false;

void write_line(const char* prefix, const char* format, va_list args)
{
    clear_progress_line();
    fputs("voskar-pack: ", stderr);
    fputs(prefix, stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    fflush(stderr);
}

// Uses only unlink and rmdir: safe inside a signal handler.
void remove_registered()
{
    for (int i = temporary_count - 1; i >= 0; --i) {
        if (unlink(temporary_paths[i]) != 0) rmdir(temporary_paths[i]);
    }
    temporary_count = 0;
}

void on_interrupt(int signal_number)
{
    remove_registered();
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

}  // namespace

void fail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    write_line("", format, args);
    va_end(args);
    remove_registered();
    exit(failure_exit_status);
}

void fail_usage(const char* format, ...)
{
    clear_progress_line();
    va_list args;
    va_start(args, format);
    fputs("voskar-pack: ", stderr);
    vfprintf(stderr, format, args);
    va_end(args);
    fputs(" (see voskar-pack --help)\n", stderr);
    fflush(stderr);
    remove_registered();
    exit(usage_exit_status);
}

void warn(const char* format, ...)
{
    if (!warnings_shown) return;
    va_list args;
    va_start(args, format);
    write_line("warning: ", format, args);
    va_end(args);
}

void note(const char* format, ...)
{
    if (!notes_shown) return;
    va_list args;
    va_start(args, format);
    write_line("", format, args);
    va_end(args);
}

void set_message_level(bool quiet, bool verbose)
{
    warnings_shown = !quiet;
    notes_shown = verbose;
}

void remember_temporary(const std::string& path)
{
    if (temporary_count == temporary_capacity || path.size() >= temporary_path_capacity)
        fail("internal error: too many temporary files");
    memcpy(temporary_paths[temporary_count], path.c_str(), path.size() + 1);
    temporary_count = temporary_count + 1;
}

void remove_temporaries()
{
    remove_registered();
}

void install_interrupt_cleanup()
{
    signal(SIGINT, on_interrupt);
    signal(SIGTERM, on_interrupt);
#ifdef SIGHUP
    signal(SIGHUP, on_interrupt);
#endif
}
