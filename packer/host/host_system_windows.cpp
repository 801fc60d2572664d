// The calls of host_system.h on Windows. host_system_posix.cpp has the
// POSIX ones; each configuration compiles only its own.
#include "packer/host/host_system.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <random>

#include "packer/host/tool_failure.h"

#include <windows.h>
#include <direct.h>

// Every file opens in binary mode, as on the other systems: no newline
// translation, no end of file at ^Z. Set before main runs.
static const int binary_files = (_fmode = _O_BINARY, 0);

int make_directory(const char* path, int mode)
{
    (void)mode;
    return _mkdir(path);
}

std::string own_program_directory()
{
    std::string path;
    wchar_t wide[32768];
    DWORD length = GetModuleFileNameW(nullptr, wide, sizeof wide / sizeof wide[0]);
    char narrow[32768 * 3];
    int size = length == 0 ? 0
                           : WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), narrow, sizeof narrow,
                                                 nullptr, nullptr);
    if (size <= 0) fail("cannot find the directory of voskar-pack: error %lu", GetLastError());
    path.assign(narrow, static_cast<size_t>(size));
    return path.substr(0, path.find_last_of("/\\"));
}

std::string make_unique_directory(const std::string& prefix)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device source;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < 6; ++i) name.push_back(letters[source() % (sizeof letters - 1)]);
        if (_mkdir(name.c_str()) == 0) return name;
        if (errno != EEXIST) break;
    }
    fail("cannot create a directory '%sXXXXXX': %s", prefix.c_str(), strerror(errno));
}

std::string absolute_path(const std::string& path)
{
    char* absolute = _fullpath(nullptr, path.c_str(), 0);
    struct stat info;
    if (absolute && stat(absolute, &info) != 0) {
        free(absolute);
        absolute = nullptr;
    }
    if (!absolute) return "";
    std::string result = absolute;
    free(absolute);
    return result;
}

const unsigned char* read_only_view(int fd, size_t size)
{
    unsigned char* bytes = static_cast<unsigned char*>(malloc(size));
    if (!bytes) return nullptr;
    size_t done = 0;
    while (done < size) {
        int got = read(fd, bytes + done, size - done > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size - done));
        if (got <= 0) {
            if (got == 0) errno = EIO;
            free(bytes);
            return nullptr;
        }
        done += static_cast<size_t>(got);
    }
    return bytes;
}

entry_identity identity_of(const char* path, const struct stat& info)
{
    (void)info;
    entry_identity identity{0, 0};
    HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION file;
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &file)) {
        fail("cannot read '%s': error %lu", path, GetLastError());
    }
    CloseHandle(handle);
    identity.device = file.dwVolumeSerialNumber;
    identity.index = static_cast<uint64_t>(file.nFileIndexHigh) << 32 | file.nFileIndexLow;
    return identity;
}

int replace_file(const char* from, const char* to)
{
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) return 0;
    const DWORD error = GetLastError();
    errno = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ? EACCES
            : error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND ? ENOENT
                                                                             : EIO;
    return -1;
}

int entry_status(const char* path, struct stat* info)
{
    if (stat(path, info) != 0) return -1;
    // A link of any kind (a junction, a symbolic link, a host link under
    // Wine) is what it is, not the directory it leads to, as lstat tells.
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        info->st_mode = (info->st_mode & ~S_IFMT) | S_IFREG;
    }
    return 0;
}

char16_t upper_case_unit(char16_t unit)
{
    wchar_t text = static_cast<wchar_t>(unit);
    wchar_t upper = text;
    if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, &text, 1, &upper, 1, nullptr, nullptr, 0) != 1) {
        return unit;
    }
    return static_cast<char16_t>(upper);
}
