#include "launcher/unpack/main_dll.h"

#include <windows.h>

#include "diagnostics/fatal.h"
#include "launcher/launcher_state.h"
#include "launcher/unpack/missing_import.h"
#include "runtime/phase_timing.h"

namespace {

// Dependencies come from the DLL's own directory, the added directories (the
// extraction directory) and system32, nowhere else.
constexpr DWORD main_dll_load_flags =
    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_USER_DIRS | LOAD_LIBRARY_SEARCH_SYSTEM32;

}  // namespace

int load_and_run_main_dll(int argc, wchar_t** argv)
{
    AddDllDirectory(extraction_directory);
    // What the application loads later by name (its delay-loaded imports, its
    // own LoadLibrary calls) is searched for where an installed program keeps
    // its DLLs: right after the program's directory. This also keeps the
    // current directory out of that search, as at the start.
    SetDllDirectoryW(extraction_directory);
    HMODULE module = LoadLibraryExW(first_record_path, nullptr, main_dll_load_flags);
    if (module == nullptr) {
        const DWORD error = GetLastError();
        print_system_error("Error, load DLL.", error);
        // The system names no module: say which one is missing, and who wants it.
        if (error == ERROR_MOD_NOT_FOUND) print_missing_import(first_record_path);
        fatal_exit_after_report();
    }
    const auto run_code =
        reinterpret_cast<run_code_function>(reinterpret_cast<void*>(GetProcAddress(module, "run_code")));
    if (run_code == nullptr) {
        fatal_message("Error, DLL entry point not found.");
    }
    PHASE_MARK(run_code);
    PHASE_REPORT("nested");
    return run_code(argc, argv, first_record_path);
}
