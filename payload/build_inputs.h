// Strings configured when an application is packed, written by voskar-pack
// into the launcher image's build value slots as read-only wide strings
// (launcher/build_value_list.h); the version resource is not read.
#pragma once

extern "C" const wchar_t extraction_template[];  // by default the template of build/defaults.conf
extern "C" const wchar_t product_name[];
extern "C" const wchar_t product_version[];
extern "C" const wchar_t file_version[];
extern "C" const wchar_t version_string[];       // product version, "-", file version
