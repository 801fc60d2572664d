// Strings configured when an application is packed, compiled into the
// executable as read-only wide strings (the version resource is not read).
#pragma once

extern "C" const wchar_t extraction_template[];  // "{TEMP}\onefile_{PID}_{TIME_US}_{RANDOM}" by default
extern "C" const wchar_t product_name[];
extern "C" const wchar_t product_version[];
extern "C" const wchar_t file_version[];
extern "C" const wchar_t version_string[];       // product version, "-", file version

// Choices made when packing, compiled in beside the strings.
extern "C" const bool end_app_with_launcher;  // --end-app-with-launcher: the application runs in a job that ends with the launcher
extern "C" const bool sweep_dead_runs;        // false with --no-sweep: no removal of directories that dead runs left behind
extern "C" const bool session_end_window;     // false with --no-session-window: no window that cleans up when the session ends
