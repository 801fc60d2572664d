#include "tests/win/support/test_files.h"

#include <windows.h>

#include <algorithm>
#include <stdexcept>

#include "test_locations.h"
#include "tests/win/support/environment.h"
#include "tests/win/support/text.h"

namespace {

[[noreturn]] void fail(const std::string& what, const std::wstring& path)
{
    throw std::runtime_error(what + " " + to_utf8(path) + " (error " + std::to_string(GetLastError()) + ")");
}

std::wstring env_or(const wchar_t* name, const wchar_t* fallback)
{
    const std::optional<std::wstring> value = get_env(name);
    return value && !value->empty() ? *value : std::wstring(fallback);
}

// Absolute drive paths get the \\?\ prefix so that deep trees (longer than
// MAX_PATH) can be listed, read and removed too.
std::wstring extended(const std::wstring& path)
{
    if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\') return L"\\\\?\\" + path;
    return path;
}

void list_into(const std::wstring& dir, const std::wstring& prefix, std::vector<std::wstring>& out)
{
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(extended(dir + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND) return;
        fail("cannot list", dir);
    }
    do {
        std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        bool directory = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        bool reparse = (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if (directory) {
            out.push_back(prefix + name + L"\\");
            if (!reparse) list_into(dir + L"\\" + name, prefix + name + L"\\", out);
        } else {
            out.push_back(prefix + name);
        }
    } while (FindNextFileW(h, &fd));
    FindClose(h);
}

}  // namespace

std::wstring voskar_fixture_path(const std::wstring& name)
{
    return env_or(L"VOSKAR_TEST_FIXTURE_DIR", VOSKAR_TEST_FIXTURE_DIR) + L"\\" + name;
}

std::wstring make_test_dir(const std::wstring& name)
{
    std::wstring dir = env_or(L"VOSKAR_TEST_TMP_DIR", VOSKAR_TEST_TMP_DIR) + L"\\" + name + L"-" +
                       std::to_wstring(GetCurrentProcessId());
    remove_tree(dir);
    make_directories(dir);
    return dir;
}

std::wstring make_death_test_dir(const std::wstring& name)
{
    const std::wstring variable = L"VOSKAR_TEST_DEATH_DIR_" + name;
    if (const std::optional<std::wstring> dir = get_env(variable.c_str())) return *dir;
    const std::wstring dir = make_test_dir(name);
    set_env(variable.c_str(), dir);
    return dir;
}

bool path_exists(const std::wstring& path)
{
    return GetFileAttributesW(extended(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool is_directory(const std::wstring& path)
{
    DWORD a = GetFileAttributesW(extended(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

void make_directories(const std::wstring& dir)
{
    if (dir.empty() || is_directory(dir)) return;
    size_t sep = dir.find_last_of(L"\\/");
    if (sep != std::wstring::npos && sep > 0 && dir[sep - 1] != L':') make_directories(dir.substr(0, sep));
    if (!CreateDirectoryW(extended(dir).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        fail("cannot create directory", dir);
}

std::wstring full_path(const std::wstring& path)
{
    std::wstring out(32768, L'\0');
    DWORD n = GetFullPathNameW(path.c_str(), (DWORD)out.size(), out.data(), nullptr);
    if (n == 0 || n >= out.size()) fail("cannot make a full path of", path);
    out.resize(n);
    return out;
}

void remove_tree(const std::wstring& dir)
{
    DWORD attributes = GetFileAttributesW(extended(dir).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        SetFileAttributesW(extended(dir).c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!DeleteFileW(extended(dir).c_str())) fail("cannot delete", dir);
        return;
    }
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        WIN32_FIND_DATAW fd;
        HANDLE h = FindFirstFileW(extended(dir + L"\\*").c_str(), &fd);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                std::wstring name = fd.cFileName;
                if (name != L"." && name != L"..") remove_tree(dir + L"\\" + name);
            } while (FindNextFileW(h, &fd));
            FindClose(h);
        }
    }
    SetFileAttributesW(extended(dir).c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!RemoveDirectoryW(extended(dir).c_str())) fail("cannot remove directory", dir);
}

std::vector<std::wstring> list_tree(const std::wstring& dir)
{
    if (!is_directory(dir)) fail("no such directory:", dir);
    std::vector<std::wstring> out;
    list_into(dir, L"", out);
    std::sort(out.begin(), out.end());
    return out;
}

std::string read_file_bytes(const std::wstring& path)
{
    HANDLE h =
        CreateFileW(extended(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) fail("cannot open", path);
    std::string data;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) data.append(buffer, got);
    CloseHandle(h);
    return data;
}

std::string file_text_or_missing(const std::wstring& path)
{
    return path_exists(path) ? read_file_bytes(path) : std::string("<missing>");
}

void write_file_bytes(const std::wstring& path, const std::string& bytes)
{
    HANDLE h =
        CreateFileW(extended(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) fail("cannot create", path);
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD chunk = (DWORD)std::min<size_t>(bytes.size() - done, 1 << 20);
        DWORD put = 0;
        if (!WriteFile(h, bytes.data() + done, chunk, &put, nullptr)) {
            CloseHandle(h);
            fail("cannot write", path);
        }
        done += put;
    }
    CloseHandle(h);
}

bool wait_for_path(const std::wstring& path, unsigned long timeout_ms)
{
    ULONGLONG start = GetTickCount64();
    while (!path_exists(path)) {
        if (GetTickCount64() - start >= timeout_ms) return false;
        Sleep(10);
    }
    return true;
}
