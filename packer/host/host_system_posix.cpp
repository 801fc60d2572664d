#include "packer/host/host_system.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "packer/host/tool_failure.h"

#ifdef _WIN32
#include <windows.h>
#include <direct.h>
#else
#include <locale.h>
#include <sys/mman.h>
#include <wctype.h>
#endif
#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

#ifdef _WIN32
// Every file opens in binary mode, as on the other systems: no newline
// translation, no end of file at ^Z. Set before main runs.
static const int binary_files = (_fmode = _O_BINARY, 0);
#endif

int make_directory(const char* path, int mode)
{
#ifdef _WIN32
    (void)mode;
    return _mkdir(path);
#else
    return mkdir(path, (mode_t)mode);
#endif
}

std::string own_program_directory()
{
    std::string path;
#if defined(_WIN32)
    wchar_t wide[32768];
    DWORD length = GetModuleFileNameW(nullptr, wide, sizeof wide / sizeof wide[0]);
    char narrow[32768 * 3];
    int size =
        length == 0 ? 0 : WideCharToMultiByte(CP_UTF8, 0, wide, (int)length, narrow, sizeof narrow, nullptr, nullptr);
    if (size <= 0) fail("cannot find the directory of voskar-pack: error %lu", GetLastError());
    path.assign(narrow, (size_t)size);
#elif defined(__APPLE__)
    char buffer[PATH_MAX];
    uint32_t size = sizeof buffer;
    if (_NSGetExecutablePath(buffer, &size) != 0) fail("cannot find the directory of voskar-pack: path too long");
    path = buffer;
#else
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) fail("cannot find the directory of voskar-pack: %s", strerror(errno));
    path.assign(buffer, (size_t)length);
#endif
    return path.substr(0, path.find_last_of("/\\"));
}

std::string make_unique_directory(const std::string& prefix)
{
#ifdef _WIN32
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device source;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < 6; ++i) name.push_back(letters[source() % (sizeof letters - 1)]);
        if (_mkdir(name.c_str()) == 0) return name;
        if (errno != EEXIST) break;
    }
    fail("cannot create a directory '%sXXXXXX': %s", prefix.c_str(), strerror(errno));
#else
    std::string pattern = prefix + "XXXXXX";
    if (!mkdtemp(pattern.data())) fail("cannot create a directory '%s': %s", pattern.c_str(), strerror(errno));
    return pattern;
#endif
}

std::string absolute_path(const std::string& path)
{
#ifdef _WIN32
    char* absolute = _fullpath(nullptr, path.c_str(), 0);
    struct stat info;
    if (absolute && stat(absolute, &info) != 0) {
        free(absolute);
        absolute = nullptr;
    }
#else
    char* absolute = realpath(path.c_str(), nullptr);
#endif
    if (!absolute) return "";
    std::string result = absolute;
    free(absolute);
    return result;
}

int available_processors()
{
    unsigned count = std::thread::hardware_concurrency();
    return count < 1 ? 1 : count > 64 ? 64 : (int)count;
}

const unsigned char* read_only_view(int fd, size_t size)
{
#ifdef _WIN32
    unsigned char* bytes = (unsigned char*)malloc(size);
    if (!bytes) return nullptr;
    size_t done = 0;
    while (done < size) {
        int got = read(fd, bytes + done, size - done > (1u << 30) ? (1u << 30) : (unsigned)(size - done));
        if (got <= 0) {
            if (got == 0) errno = EIO;
            free(bytes);
            return nullptr;
        }
        done += (size_t)got;
    }
    return bytes;
#else
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    return mapped == MAP_FAILED ? nullptr : (const unsigned char*)mapped;
#endif
}

entry_identity identity_of(const char* path, const struct stat& info)
{
#ifdef _WIN32
    (void)info;
    entry_identity identity{0, 0};
    HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION file;
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &file))
        fail("cannot read '%s': error %lu", path, GetLastError());
    CloseHandle(handle);
    identity.device = file.dwVolumeSerialNumber;
    identity.index = (uint64_t)file.nFileIndexHigh << 32 | file.nFileIndexLow;
    return identity;
#else
    (void)path;
    return entry_identity{(uint64_t)info.st_dev, (uint64_t)info.st_ino};
#endif
}

int replace_file(const char* from, const char* to)
{
#ifdef _WIN32
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) return 0;
    const DWORD error = GetLastError();
    errno = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ? EACCES
            : error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND ? ENOENT
                                                                             : EIO;
    return -1;
#else
    return rename(from, to);
#endif
}

int entry_status(const char* path, struct stat* info)
{
#ifdef _WIN32
    return stat(path, info);
#else
    return lstat(path, info);
#endif
}

char16_t upper_case_unit(char16_t unit)
{
#ifdef _WIN32
    wchar_t text = (wchar_t)unit;
    wchar_t upper = text;
    if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, &text, 1, &upper, 1, nullptr, nullptr, 0) != 1)
        return unit;
    return (char16_t)upper;
#else
    // A locale object of its own: the process locale stays untouched.
    static locale_t unicode_locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
    if (!unicode_locale) return unit;
    wint_t upper = towupper_l((wint_t)unit, unicode_locale);
    return upper <= 0xFFFF ? (char16_t)upper : unit;
#endif
}
