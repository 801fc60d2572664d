// The hand-off to the main program DLL, in the nested role and in a cache
// start that runs the application in the launcher's own process.
#pragma once

// The main program DLL's entry: argument count and vector as the runtime split
// them, and the DLL's own full path. Its result is the exit status.
using run_code_function = int (*)(int argc, wchar_t** argv, const wchar_t* dll_path);

// Loads first_record_path with the extraction directory added to the DLL
// search path and returns the value of its run_code.
int load_and_run_main_dll(int argc, wchar_t** argv);
