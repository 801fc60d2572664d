// The launcher's own command-line split, text_after_argument0 and argument
// quoting over arbitrary lines. The split is checked against a plain
// reading of its rule, against invariants that hold whatever the rule
// (every unit other than a blank, tab, quote or backslash comes out once, in
// order; no argument holds more than the line), with the capacities the
// launcher gives it (which must always do), and with tight capacities in
// buffers of exactly that size, where it must refuse exactly when the
// reference's arguments do not fit. The line is held in a buffer of exactly
// its length, so that a read past its terminator is caught. Quoting the
// arguments after the first and splitting again gives them back.
//
// Input: two bytes (the tight unit and argument capacities), then the line,
// one byte a unit (a zero byte ends it).
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "rules/argument_quoting.h"
#include "rules/command_line_split.h"

namespace {

using arguments = std::vector<std::wstring>;

bool separator(wchar_t unit)
{
    return unit == L' ' || unit == L'\t';
}

// The rule as written in rules/command_line_split.h, one index at a time.
arguments reference_split(const std::wstring& line)
{
    arguments out;
    if (line.empty()) return out;
    size_t i = 0;
    const size_t n = line.size();
    std::wstring first;
    if (line[0] == L'"') {
        const size_t close = line.find(L'"', 1);
        first = line.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1);
        i = close == std::wstring::npos ? n : close + 1;
    } else {
        while (i < n && !separator(line[i])) first += line[i++];
    }
    out.push_back(first);
    for (;;) {
        while (i < n && separator(line[i])) ++i;
        if (i == n) return out;
        std::wstring argument;
        bool quoted = false;
        while (i < n && (quoted || !separator(line[i]))) {
            if (line[i] == L'\\') {
                size_t run = 0;
                while (i + run < n && line[i + run] == L'\\') ++run;
                i += run;
                if (i < n && line[i] == L'"') {
                    argument.append(run / 2, L'\\');
                    if (run % 2 == 1) {
                        argument += L'"';
                        ++i;
                    }
                } else {
                    argument.append(run, L'\\');
                }
            } else if (line[i] == L'"') {
                if (quoted && i + 1 < n && line[i + 1] == L'"') {
                    argument += L'"';
                    i += 2;
                    quoted = false;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                argument += line[i++];
            }
        }
        out.push_back(argument);
    }
}

// The product's split into buffers of exactly the given capacities.
bool product_split(const std::wstring& line, size_t unit_capacity, size_t start_capacity, arguments* out)
{
    std::vector<wchar_t> held(line.begin(), line.end());
    held.push_back(L'\0');
    std::vector<wchar_t> units(unit_capacity);
    std::vector<size_t> starts(start_capacity);
    size_t count = 99;
    const bool fits =
        split_command_line(held.data(), units.data(), unit_capacity, starts.data(), start_capacity, count);
    if (count > start_capacity) abort();
    out->clear();
    for (size_t i = 0; i < count; ++i) {
        if (starts[i] > unit_capacity) abort();
        std::wstring argument;
        size_t at = starts[i];
        while (at < unit_capacity && units[at] != L'\0') argument += units[at++];
        // A complete argument is terminated inside the buffer.
        if (at == unit_capacity && (fits || i + 1 < count)) abort();
        out->push_back(argument);
    }
    return fits;
}

std::wstring plain_units(const std::wstring& text)
{
    std::wstring kept;
    for (wchar_t unit : text) {
        if (unit != L'"' && unit != L'\\' && !separator(unit)) kept += unit;
    }
    return kept;
}

size_t units_needed(const arguments& split)
{
    size_t units = 0;
    for (const std::wstring& argument : split) units += argument.size() + 1;
    return units;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const size_t tight_units = data[0], tight_starts = data[1] % 16;
    std::wstring line;
    for (size_t i = 2; i < size && data[i] != 0 && i < 4096; ++i) line.push_back(data[i]);

    const arguments expected = reference_split(line);
    arguments split;
    // The capacities the launcher's split_command_line_vector gives.
    const size_t start_capacity = line.size() / 2 + 2;
    if (!product_split(line, line.size() + start_capacity + 1, start_capacity, &split)) abort();
    if (split != expected) abort();

    // Whatever the rule: nothing made up, nothing lost but the syntax.
    std::wstring joined;
    for (const std::wstring& argument : split) joined += argument;
    if (plain_units(joined) != plain_units(line) || joined.size() > line.size()) abort();
    if (!line.empty() && split.empty()) abort();

    // Tight buffers: refused exactly when the arguments do not fit, and what
    // was complete before is kept.
    arguments partial;
    const bool fits = product_split(line, tight_units, tight_starts, &partial);
    if (fits != (units_needed(expected) <= tight_units && expected.size() <= tight_starts)) abort();
    if (fits && partial != expected) abort();
    if (!fits) {
        for (size_t i = 0; i + 1 < partial.size(); ++i) {
            if (partial[i] != expected[i]) abort();
        }
    }

    // text_after_argument0 delimits argument 0 as the split does.
    std::vector<wchar_t> held(line.begin(), line.end());
    held.push_back(L'\0');
    const wchar_t* tail = text_after_argument0(held.data());
    if (tail < held.data() || tail > held.data() + line.size()) abort();
    if (!line.empty()) {
        const std::wstring head(held.data(), static_cast<size_t>(tail - held.data()));
        const arguments alone = reference_split(head);
        if ((alone.empty() ? std::wstring() : alone[0]) != expected[0] || alone.size() > 1) abort();
        arguments rest = reference_split(L"x " + std::wstring(tail));
        rest.erase(rest.begin());
        if (rest != arguments(expected.begin() + 1, expected.end())) abort();
    }

    // Quoting the later arguments gives them back through the split.
    if (expected.size() > 1) {
        std::vector<wchar_t> quoted(8 * line.size() + 16);
        size_t length = 0;
        quoted[0] = L'\0';
        for (const wchar_t unit : std::wstring(L"program")) {
            if (!append_command_line_unit(quoted.data(), quoted.size(), length, unit)) abort();
        }
        for (size_t i = 1; i < expected.size(); ++i) {
            if (!append_command_line_unit(quoted.data(), quoted.size(), length, L' ') ||
                !append_quoted_argument(quoted.data(), quoted.size(), length, expected[i].c_str()))
                abort();
        }
        arguments again = reference_split(std::wstring(quoted.data(), length));
        if (quoted[length] != L'\0' || again.size() != expected.size()) abort();
        for (size_t i = 1; i < expected.size(); ++i) {
            if (again[i] != expected[i]) abort();
        }
        // A tight line: refused or not, it stays terminated inside.
        std::vector<wchar_t> small(tight_units % 32 + 1);
        size_t small_length = 0;
        small[0] = L'\0';
        append_quoted_argument(small.data(), small.size(), small_length, expected.back().c_str());
        if (small_length >= small.size() || small[small_length] != L'\0') abort();
    }
    return 0;
}
