// The checks of the DLLs being packed, so that an application that cannot
// load on Windows is refused here rather than failing on the user's machine
// with "Error, load DLL." or "Error, DLL entry point not found.".
#pragma once

#include <stdint.h>

#include <vector>

#include "packer/inputs/record_collection.h"

// What the main program (the first record) is: an executable when it is a
// readable PE image without the DLL flag, which the launcher starts as its
// own process; otherwise a main DLL (an unreadable file too: its checks say
// why it is refused).
enum class main_program_kind { dll, executable };
main_program_kind main_program_kind_of(const pack_record& main);

// Fails with one line naming the file and the reason when main, an
// executable, cannot be started as the packed program: a .NET assembly, an
// image for another machine than x86-64 (or not PE32+), a subsystem other
// than the windowed and the console one. Returns its subsystem.
uint16_t check_main_executable(const pack_record& main);

// Fails with one line naming the file and the reason when main (the first
// record) is not a PE image, not a DLL, not for x86-64, or exports nothing
// named exactly run_code. When it exports run_code under its C++ name
// (extern "C" forgotten) or in other letter case, the line names that
// export and says what to change.
void check_main_dll(const pack_record& main);

// The export that VOSKAR_MAIN of voskar/app.h adds beside run_code, by which
// a main DLL built with the narrow-main adapter is known.
inline constexpr char narrow_main_export[] = "voskar_narrow_main";

// True when main (the first record) is a PE image that exports
// narrow_main_export; false for anything else, unreadable images included.
bool built_with_narrow_main(const pack_record& main);

// Reads the imports of the main DLL and of every record whose name ends in
// ".dll" (any case) and names each imported DLL that is not one every
// Windows system has and that no record provides where the loader looks:
// for the main DLL and the packed DLLs that load with it (those it imports,
// one after another, from the top level), a record of that file name (any
// case) at the top level, beside the main DLL; for any other DLL, a record
// of that file name in any directory. One warning per importing DLL and
// missing DLL, or, when strict, a failure at the first. Packed ".dll" files
// that are no PE image draw a warning and are skipped.
void check_dll_imports(const std::vector<pack_record>& records, bool strict);
