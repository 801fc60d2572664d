#include "diagnostics/fatal.h"

#include <stdio.h>
#include <stdlib.h>

#include <atomic>

#include <windows.h>


namespace {

std::atomic<void (*)()> fatal_exit_cleanup{nullptr};

// Taken before it runs, so a fatal exit inside the clean-up, or on a second
// thread, ends the process instead of starting it again.
void run_fatal_exit_cleanup()
{
    void (*cleanup)() = fatal_exit_cleanup.exchange(nullptr);
    if (cleanup != nullptr) cleanup();
}

// Every report leaves before the clean-up starts, which may take a while.
[[noreturn]] void exit_after_report(int status)
{
    fflush(stdout);
    fflush(stderr);
    run_fatal_exit_cleanup();
    exit(status);
}

constexpr DWORD fast_fail_fatal_app_exit = 7;
constexpr DWORD status_fatal_app_exit = 0x40000015;
constexpr DWORD processor_feature_fast_fail = 23;

// Ends the process through the system's fail-fast path: no handler, no
// exception dispatch, status 0xC0000409.
[[noreturn]] void fast_fail_exit()
{
    __asm__ __volatile__("int $0x29" : : "c"(fast_fail_fatal_app_exit) : "memory");
    __builtin_unreachable();
}

// Hands a non-continuable STATUS_FATAL_APP_EXIT to the unhandled-exception
// handling (error reporting, an attached debugger), then ends with status 3.
[[noreturn]] void report_fatal_app_exit()
{
    CONTEXT context = {};
    RtlCaptureContext(&context);

    EXCEPTION_RECORD record = {};
    record.ExceptionCode = status_fatal_app_exit;
    record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
    record.ExceptionAddress = reinterpret_cast<void*>(context.Rip);

    EXCEPTION_POINTERS pointers = {&record, &context};
    UnhandledExceptionFilter(&pointers);
    TerminateProcess(GetCurrentProcess(), 3);
    // TerminateProcess on the own process does not return; should it, leave
    // without running any exit processing.
    _exit(3);
}

// Narrows a wide string for 8-bit output: ASCII stays, every other unit
// becomes "?" so the conversion can never fail halfway through.
char narrow_unit(wchar_t unit)
{
    return (unit > 0 && unit < 0x80) ? static_cast<char>(unit) : '?';
}

}  // namespace

void set_fatal_exit_cleanup(void (*cleanup)())
{
    fatal_exit_cleanup.store(cleanup);
}

void internal_limit_stop()
{
    run_fatal_exit_cleanup();
    if (IsProcessorFeaturePresent(processor_feature_fast_fail)) {
        fast_fail_exit();
    }
    report_fatal_app_exit();
}

void print_system_error(const char* text, uint32_t code)
{
    char* system_text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, code,
        MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<char*>(&system_text), 0, nullptr);
    print_system_error_text(text, code, length != 0 ? system_text : nullptr, length);
    // The system's buffer is not released: the process ends next.
}

void print_system_error_text(const char* text, uint32_t code, char* system_text, uint32_t length)
{
    if (system_text == nullptr) {
        length = 0;
    }
    // Only trailing line ends go; breaks inside the text stay.
    while (length > 0 && (system_text[length - 1] == '\r' || system_text[length - 1] == '\n')) {
        system_text[--length] = 0;
    }
    fprintf(stderr, "%s ([Error %ld] %s)\n", text, static_cast<long>(static_cast<int32_t>(code)),
            length != 0 ? system_text : "");
}

void print_path_line(const char* format, const wchar_t* text)
{
    size_t split = 0;
    while (format[split] != 0 && !(format[split] == '%' && format[split + 1] == 'l' && format[split + 2] == 's')) {
        ++split;
    }
    const char* rest = format[split] != 0 ? format + split + 3 : format + split;

    size_t length = 0;
    while (text[length] != 0) {
        ++length;
    }
    char* narrow = static_cast<char*>(malloc(length + 1));
    if (narrow != nullptr) {
        for (size_t i = 0; i < length; ++i) {
            narrow[i] = narrow_unit(text[i]);
        }
        narrow[length] = 0;
        // One call, so the line leaves in one piece.
        fprintf(stderr, "%.*s%s%s", static_cast<int>(split), format, narrow, rest);
    } else {
        fprintf(stderr, "%.*s", static_cast<int>(split), format);
        for (size_t i = 0; i < length; ++i) {
            fputc(narrow_unit(text[i]), stderr);
        }
        fputs(rest, stderr);
    }
    fflush(stderr);
}

void fatal_message(const char* text)
{
    puts(text);
    exit_after_report(2);
}

void fatal_system_error(const char* text, uint32_t code)
{
    print_system_error(text, code);
    exit_after_report(2);
}

void fatal_unpack_failed()
{
    const DWORD code = GetLastError();
    fatal_system_error("Error, couldn't unpack file to target path.", code);
}

void fatal_decode_failed()
{
    fatal_message("Error, couldn't decode attached data.");
}

void fatal_header_not_found()
{
    fatal_message("Error, couldn't find attached data header.");
}

void fatal_out_of_memory()
{
    fatal_message("Error, couldn't allocate memory.");
}

void fatal_launch_failed(uint32_t code)
{
    fatal_system_error("Error, couldn't launch child", code);
}

void fatal_parent_not_identified()
{
    fputs("Error, couldn't identify the parent process.\n", stderr);
    exit_after_report(2);
}

void fatal_program_path_too_long(unsigned long limit)
{
    fprintf(stderr, "Error, program path too long to launch child (more than %lu characters).\n", limit);
    exit_after_report(2);
}

void fatal_unpacked_program_path_too_long(const wchar_t* path, unsigned long limit)
{
    char format[128];
    snprintf(format, sizeof format,
             "Error, unpacked program path too long to start (more than %lu characters): '%%ls'.\n", limit);
    print_path_line(format, path);
    exit_after_report(2);
}

void fatal_open_failed(const wchar_t* path)
{
    print_path_line("Error, failed to open '%ls' for writing.\n", path);
    exit_after_report(2);
}

void fatal_template_expansion(const wchar_t* template_text)
{
    print_path_line("Error, couldn't runtime expand spec '%ls'.\n", template_text);
    internal_limit_stop();
}
