// Where a --cache build keeps its copy, in the terms of the places a user
// looks: Windows's environment variables, and a Wine prefix's folders.
#pragma once

#include <map>
#include <string>

// The template of a cache build with the values fixed at pack time put in
// ({PRODUCT}, {VERSION}, {FILE_VERSION}, {PRODUCT_VERSION}, {PAYLOAD_ID}) and
// the per-user folders named as Windows's variables ({CACHE_DIR} as
// %LOCALAPPDATA%, {HOME} as %USERPROFILE%, {TEMP} as %TEMP%); what depends on
// where the executable lies ({PROGRAM}, {PROGRAM_BASE}, {PROGRAM_DIR}) stays
// a token. values are the build values by name, texts in UTF-8.
std::string cache_place_on_windows(const std::map<std::string, std::string>& values);

// The same place as a Linux path below the Wine prefix prefix, for the
// Windows user user, as Wine 8 lays a prefix out: C:\ is prefix/drive_c,
// another drive X: is prefix/dosdevices/x:, %LOCALAPPDATA% is
// drive_c/users/<user>/AppData/Local.
std::string cache_place_under_wine(const std::map<std::string, std::string>& values, const std::string& prefix,
                                   const std::string& user);

// Where a cache build's copy lies, as cache_place_lines says it: on Windows,
// the Wine prefix that $WINEPREFIX names (else ~/.wine), and below it for
// this user.
struct cache_place {
    std::string on_windows;
    std::string wine_prefix;
    std::string under_wine;
};

// False, with place untouched, for a build that is not a cache build.
bool find_cache_place(const std::map<std::string, std::string>& values, cache_place* place);

// The lines `info` adds for a cache build: where the copy is on Windows and
// under the Wine prefix that $WINEPREFIX names (else ~/.wine) for this
// user, and how to clear it. "" for a build that is not a cache build.
std::string cache_place_lines(const std::map<std::string, std::string>& values);
