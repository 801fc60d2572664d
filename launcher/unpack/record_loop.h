// The payload header check, the record loop and the hand-off to the main
// program DLL. The state they share with cleanup is in launcher_state.h.
#pragma once

#include "launcher/launcher_state.h"
#include "launcher/role.h"

// The main program DLL's entry: argument count and vector as the runtime split
// them, and the DLL's own full path. Its result is the exit status.
using run_code_function = int (*)(int argc, wchar_t** argv, const wchar_t* dll_path);

// Returns only when payload_data begins with "ZQY"; else the header report.
void check_payload_header();

// The record loop. Extracting: writes every record below the extraction
// directory, closes the stream and returns 0. Nested: reads the first name
// only and returns the value of run_code. A nested instance whose payload has
// no record ends with "Error, load DLL." and ERROR_FILE_NOT_FOUND.
int extract_payload(launcher_role role, int argc, wchar_t** argv);

// When the main program is an executable: ends the process with the report
// of fatal_unpacked_program_path_too_long when first_record_path is longer
// than a program can be started from. Does nothing for a main DLL.
void require_startable_main_program();

// Loads first_record_path with the extraction directory added to the DLL
// search path and returns the value of its run_code.
int load_and_run_main_dll(int argc, wchar_t** argv);
