// Which record names lead to a file below the extraction directory and
// nowhere else. voskar-pack writes no other names; a name that breaks the
// rule can come only from a damaged or crafted payload, whose frame check
// would fail only after every record was written. Windows-free.
#pragma once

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
