#include "packer/host/tool_failure.h"

#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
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

void (*failure_cleanup)() = nullptr;

bool warnings_shown = true;
bool notes_shown = false;

// The length of the UTF-8 sequence at text[i] and its code point, or 0 when
// no well-formed sequence starts there.
size_t utf8_sequence(const std::string& text, size_t i, uint32_t* code)
{
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80                    ? 1
                          : lead >= 0xC2 && lead <= 0xDF ? 2
                          : lead >= 0xE0 && lead <= 0xEF ? 3
                          : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                         : 0;
    if (length == 0 || i + length > text.size()) return 0;
    uint32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return 0;
        value = (value << 6) | (next & 0x3F);
    }
    static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < least[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *code = value;
    return length;
}

// Code points a terminal would act on, or that reorder what is shown: the
// ones that list's output escapes in record names too.
bool acted_on(uint32_t code)
{
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029 || code == 0x061C ||
           code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069);
}

}  // namespace

// message with what a terminal would act on written as \u{HEX} (as list
// shows record names), and bytes of no UTF-8 sequence in the C1 range as
// \x{HEX}: a name with a CR or an escape sequence in it cannot rewrite the
// line or the screen.
std::string shown_message(const std::string& message)
{
    std::string shown;
    for (size_t i = 0; i < message.size();) {
        uint32_t code = 0;
        const size_t length = utf8_sequence(message, i, &code);
        char escape[16];
        if (length == 0) {
            const unsigned char byte = static_cast<unsigned char>(message[i]);
            if (byte >= 0x80 && byte <= 0x9F) {
                snprintf(escape, sizeof escape, "\\x{%02x}", byte);
                shown += escape;
            } else {
                shown += static_cast<char>(byte);
            }
            ++i;
            continue;
        }
        if (acted_on(code)) {
            snprintf(escape, sizeof escape, "\\u{%02x}", static_cast<unsigned>(code));
            shown += escape;
        } else {
            shown.append(message, i, length);
        }
        i += length;
    }
    return shown;
}

namespace {

std::string formatted(const char* format, va_list args)
{
    va_list again;
    va_copy(again, args);
    const int length = vsnprintf(nullptr, 0, format, again);
    va_end(again);
    if (length <= 0) return "";
    std::string text(static_cast<size_t>(length) + 1, '\0');
    vsnprintf(&text[0], text.size(), format, args);
    text.resize(static_cast<size_t>(length));
    return text;
}

void write_line(const char* prefix, const char* format, va_list args, const char* suffix = "")
{
    const std::string line = "voskar-pack: " + std::string(prefix) + shown_message(formatted(format, args)) + suffix;
    clear_progress_line();
    fputs(line.c_str(), stderr);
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
    if (void (*cleanup)() = failure_cleanup) {
        failure_cleanup = nullptr;  // a failure inside it does not loop
        cleanup();
    }
    remove_registered();
    exit(failure_exit_status);
}

void fail_usage(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    write_line("", format, args, " (see voskar-pack --help)");
    va_end(args);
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

void set_failure_cleanup(void (*cleanup)())
{
    failure_cleanup = cleanup;
}

void set_message_level(bool quiet, bool verbose)
{
    warnings_shown = !quiet;
    notes_shown = verbose;
}

void remember_temporary(const std::string& path)
{
    if (temporary_count == temporary_capacity || path.size() >= temporary_path_capacity) {
        fail("internal error: too many temporary files");
    }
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
