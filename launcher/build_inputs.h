// Strings configured when an application is packed, written by voskar-pack
// into the launcher image's build value slots as read-only wide strings
// (launcher/build_value_list.h); the version resource is not read.
#pragma once

extern "C" const wchar_t extraction_template[];  // "{TEMP}\onefile_{PID}_{TIME_US}_{RANDOM}" by default
extern "C" const wchar_t product_name[];
extern "C" const wchar_t product_version[];
extern "C" const wchar_t file_version[];
extern "C" const wchar_t version_string[];       // product version, "-", file version
