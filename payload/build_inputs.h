// Strings configured when an application is packed, written by voskar-pack
// into the launcher image's build value slots as read-only wide strings
// (rules/build_value_list.h); the version resource is not read.
#pragma once

#include <stdint.h>

extern "C" const wchar_t extraction_template[];  // by default the template of build/defaults.conf
extern "C" const wchar_t product_name[];
extern "C" const wchar_t product_version[];
extern "C" const wchar_t file_version[];
extern "C" const wchar_t version_string[];  // product version, "-", file version

// Choices made when packing, 1 or 0, written in beside the strings.
extern "C" const uint64_t
    end_app_with_launcher;  // --end-app-with-launcher: the application runs in a job that ends with the launcher
extern "C" const uint64_t sweep_dead_runs;  // 0 with --no-sweep: no removal of directories that dead runs left behind
extern "C" const uint64_t
    session_end_window;  // 0 with --no-session-window: no window that cleans up when the session ends

extern "C" const uint64_t unpack_window;  // VOSKAR_UNPACK_WINDOW_* (rules/build_value_list.h)
extern "C" const uint64_t
    unpacked_size;  // bytes of all records together (0: unknown, --raw-payload): the progress bar's whole
// --cache: unpack once into a per-user cache directory and run from there.
extern "C" const uint64_t cache_mode;
// The payload identity ({PAYLOAD_ID}): 32 hexadecimal digits, empty in a
// build without a manifest.
extern "C" const wchar_t payload_identity[];
// 1 when the main program (the first record) is an executable that the
// extracting instance starts itself once it is unpacked; 0 for a main DLL,
// which the nested instance loads.
extern "C" const uint64_t main_is_executable;
