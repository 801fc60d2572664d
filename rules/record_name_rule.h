// Which record names lead to a file below the extraction directory and
// nowhere else. voskar-pack writes no other names; a name that breaks the
// rule can come only from a damaged or crafted payload, whose frame check
// would fail only after every record was written. Windows-free.
#pragma once

#include <stddef.h>

// True when name (terminated, not empty) is one or more components joined by
// single backslashes, none of them empty or ending in a dot or a blank
// (Windows drops those at a component's end, so "..", "." and ". ." are
// among them), with no slash (a separator too) and no colon (a drive, or a
// stream of a file).
template <typename Unit>
bool record_name_stays_inside(const Unit* name)
{
    Unit last = '\\';  // the unit before the current one; a name may not start a component empty
    for (const Unit* p = name;; ++p) {
        const Unit unit = *p;
        if (unit == 0 || unit == '\\') {
            if (last == '\\' || last == '.' || last == ' ') return false;
            if (unit == 0) return true;
        } else if (unit == '/' || unit == ':') {
            return false;
        }
        last = unit;
    }
}

// The file that the launcher keeps at the top of every extraction directory,
// held open while the run lives (launcher/run_directory/run_mark.h), so no record may take
// its name, nor a directory of that name. It is a valid 8.3 name, so it has
// no second, short name for a record to hit, and it holds no "i" or "s",
// whose dotless and long forms are the only units that Windows's case folding
// maps onto ASCII letters: comparing ASCII letters without case is enough.
inline constexpr char run_mark_record_name[] = "runmark.lck";

// True when name's first component is run_mark_record_name in any letter case.
// The launcher needs no check of its own: a record of that name meets the
// mark held open without write sharing, and its open fails.
template <typename Unit>
bool record_name_is_reserved(const Unit* name)
{
    const char* reserved = run_mark_record_name;
    for (; *reserved != 0; ++reserved, ++name) {
        Unit unit = *name;
        if (unit >= 'A' && unit <= 'Z') unit = static_cast<Unit>(unit - 'A' + 'a');
        if (unit != static_cast<Unit>(*reserved)) return false;
    }
    return *name == 0 || *name == '\\';
}

// True when base[0..length) is the device name device (upper-case ASCII), in
// any letter case of its ASCII letters.
template <typename Unit>
bool record_base_is_device(const Unit* base, size_t length, const char* device)
{
    size_t i = 0;
    for (; i < length && device[i] != 0; ++i) {
        Unit unit = base[i];
        if (unit >= 'a' && unit <= 'z') unit = static_cast<Unit>(unit - 'a' + 'A');
        if (unit != static_cast<Unit>(device[i])) return false;
    }
    return i == length && device[i] == 0;
}

// True when a component of name (terminated) is one that Windows opens as a
// device wherever it stands: CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-9 and
// LPT0-9 (also with a superscript 1, 2 or 3), in any letter case, also with an
// extension and blanks before it ("nul.txt", "com1 .log"). voskar-pack packs
// no such name; a record of one would be written to the device, not unpacked.
template <typename Unit>
bool record_name_names_device(const Unit* name)
{
    static const char* const plain[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    const Unit* component = name;
    for (;;) {
        size_t length = 0;
        while (component[length] != 0 && component[length] != '\\' && component[length] != '.') ++length;
        size_t base = length;
        while (base > 0 && component[base - 1] == ' ') --base;
        for (const char* device : plain) {
            if (record_base_is_device(component, base, device)) return true;
        }
        if (base == 4 && (record_base_is_device(component, 3, "COM") || record_base_is_device(component, 3, "LPT"))) {
            const Unit digit = component[3];
            if ((digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3) return true;
        }
        while (component[length] != 0 && component[length] != '\\') ++length;
        if (component[length] == 0) return false;
        component += length + 1;
    }
}
