// The payload header check and the record loop. The state they share with
// cleanup is in launcher_state.h.
#pragma once

#include "launcher/launcher_state.h"
#include "launcher/role.h"

// Returns only when payload_data begins with "ZQY"; else the header report.
void check_payload_header();

// The extracting role's record loop: notes whether the extraction directory
// was there, writes every record below it (the directory and its run mark
// before the first record's file), waits for the record files' closes and
// checks and closes the stream.
void unpack_payload();

// The nested role: reads the first record's name only (the parent unpacked
// it; nothing is written) and returns the value of run_code of the DLL it
// names. A payload without a record ends with "Error, load DLL." and
// ERROR_FILE_NOT_FOUND.
int run_nested_main_dll(int argc, wchar_t** argv);

// Both roles' entry to the payload. Extracting: unpack_payload, then 0.
// Nested: run_nested_main_dll's result.
int extract_payload(launcher_role role, int argc, wchar_t** argv);

// When the main program is an executable: ends the process with the report
// of fatal_unpacked_program_path_too_long when first_record_path is longer
// than a program can be started from. Does nothing for a main DLL.
void require_startable_main_program();
