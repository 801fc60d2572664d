// The calls of host_system.h on POSIX systems (Linux, and macOS, which has
// never been built or run). host_system_windows.cpp has the Windows ones;
// each configuration compiles only its own.
#include "packer/host/host_system.h"

#include <errno.h>
#include <limits.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wctype.h>


#include "packer/host/tool_failure.h"

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

int make_directory(const char* path, int mode)
{
    return mkdir(path, static_cast<mode_t>(mode));
}

std::string own_program_directory()
{
    std::string path;
#if defined(__APPLE__)
    char buffer[PATH_MAX];
    uint32_t size = sizeof buffer;
    if (_NSGetExecutablePath(buffer, &size) != 0) fail("cannot find the directory of voskar-pack: path too long");
    path = buffer;
#else
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) fail("cannot find the directory of voskar-pack: %s", strerror(errno));
    path.assign(buffer, static_cast<size_t>(length));
#endif
    return path.substr(0, path.find_last_of("/\\"));
}

std::string make_unique_directory(const std::string& prefix)
{
    std::string pattern = prefix + "XXXXXX";
    if (!mkdtemp(pattern.data())) fail("cannot create a directory '%s': %s", pattern.c_str(), strerror(errno));
    return pattern;
}

std::string absolute_path(const std::string& path)
{
    char* absolute = realpath(path.c_str(), nullptr);
    if (!absolute) return "";
    std::string result = absolute;
    free(absolute);
    return result;
}

const unsigned char* read_only_view(int fd, size_t size)
{
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    return mapped == MAP_FAILED ? nullptr : static_cast<const unsigned char*>(mapped);
}

entry_identity identity_of(const char* path, const struct stat& info)
{
    (void)path;
    return entry_identity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

int replace_file(const char* from, const char* to)
{
    return rename(from, to);
}

int entry_status(const char* path, struct stat* info)
{
    return lstat(path, info);
}

char16_t upper_case_unit(char16_t unit)
{
    // A locale object of its own: the process locale stays untouched.
    static locale_t unicode_locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (!unicode_locale) return unit;
    wint_t upper = towupper_l(static_cast<wint_t>(unit), unicode_locale);
    return upper <= 0xFFFF ? static_cast<char16_t>(upper) : unit;
}
