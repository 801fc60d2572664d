// The mingw-w64 cross toolchain that assembles, compiles resources and links
// packed executables, and running its programs.
#pragma once

#include <string>
#include <vector>

inline constexpr char default_cross_prefix[] = "x86_64-w64-mingw32-";
// Environment variable that sets the prefix when --cross-prefix is absent.
inline constexpr char cross_prefix_variable[] = "VOSKAR_PACK_CROSS";

struct cross_toolchain {
    std::string compiler;  // the g++ driver: assembles and links
    std::string windres;   // the resource compiler
};

// The prefix to use: option (when non-empty), else the environment
// variable, else default_cross_prefix.
std::string chosen_cross_prefix(const std::string& option);

// Finds prefix + "g++-posix" (the threading flavour the runtime kit is built
// with), else prefix + "g++", and prefix + "windres". A prefix holding a "/"
// names a place on disk (for example "/opt/mingw/bin/x86_64-w64-mingw32-");
// otherwise the programs are looked up on PATH. Fails with one line when a
// program is missing.
cross_toolchain find_cross_toolchain(const std::string& prefix);

// Runs argv[0] with argv in work_dir and waits for it; its standard output
// goes to standard error, so that standard output stays clean. Fails with
// one line when it cannot start or does not exit with status 0.
void run_tool(const std::vector<std::string>& argv, const std::string& work_dir);
