// The few calls voskar-pack needs that differ between the systems it runs
// on (Linux, Windows, macOS). Everything else in packer/ uses the C and C++
// libraries only. On Windows, paths are UTF-8: voskar-pack.exe declares
// UTF-8 as its code page in its manifest. host_system_posix.cpp defines
// them for Linux and macOS, host_system_windows.cpp for Windows; each
// configuration compiles only its own file.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>

#include <string>

#ifdef _WIN32
// No symbolic links to refuse when creating a file: O_EXCL already refuses
// any existing entry.
#define O_NOFOLLOW 0
#endif

// mkdir with a mode, which Windows does without.
int make_directory(const char* path, int mode);

// The directory that holds the running voskar-pack program, with "/" or
// "\" separators as the system gives them. Fails with one line.
std::string own_program_directory();

// Creates a fresh directory named prefix followed by six random characters
// and returns its name. Fails with one line.
std::string make_unique_directory(const std::string& prefix);

// path as an absolute path (symbolic links resolved where the system has
// them), or "" when it does not exist.
std::string absolute_path(const std::string& path);

// Processors available to this process, at least 1.
int available_processors();

// The bytes of the open file fd, size bytes, for reading until the process
// ends (a read-only mapping where the system has one). nullptr on failure,
// with errno set.
const unsigned char* read_only_view(int fd, size_t size);

// Renames the file from to to, replacing a file that is there already, as
// rename does on POSIX systems (Windows' own rename refuses an existing
// target). Returns 0, or -1 with errno set.
int replace_file(const char* from, const char* to);

// What tells two directory entries apart: the device and inode numbers, or
// on Windows the volume serial number and file index.
struct entry_identity {
    uint64_t device;
    uint64_t index;
};

// The identity of the entry at path, whose stat result is info.
entry_identity identity_of(const char* path, const struct stat& info);

inline bool same_entry(const entry_identity& a, const entry_identity& b)
{
    return a.device == b.device && a.index == b.index;
}

// The characters that separate path components in arguments.
#ifdef _WIN32
inline constexpr char path_separators[] = "/\\";
#else
inline constexpr char path_separators[] = "/";
#endif

// lstat where the system has symbolic links; on Windows stat, with a link
// of any kind (a reparse point) told as no directory.
int entry_status(const char* path, struct stat* info);

// The upper-case form of a UTF-16 code unit outside the surrogates, as the
// system's Unicode tables give it; the unit itself when it has none.
char16_t upper_case_unit(char16_t unit);
