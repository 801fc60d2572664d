// Which DLL keeps the main DLL from loading: the loader says only that a
// module was not found.
#pragma once

// After the main DLL (main_dll, a full path) failed to load for want of a
// module: walks its imports and, depth first in their order, those of every
// DLL they name that is found outside the system directory, each name looked
// for where that load looks (the main DLL's directory, the extraction
// directory, the system directory). Writes "Cannot find '<name>', imported
// by '<module>'." for the first name found nowhere, the module as its path
// below the extraction directory (else its full path). Writes nothing when
// every name is found, a module cannot be read as an image, or the heap
// refuses the walk's memory (asked for only here, through the system-call
// table).
void print_missing_import(const wchar_t* main_dll);
