// Helpers for the core tests: running a statement that ends the process in a
// death-test child with its standard output and error caught in files, paths
// that parent and child agree on, and the launcher's texts for system errors.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/win/support/environment.h"
#include "tests/win/support/support.h"
#include "tests/win/support/system_call_guard.h"

namespace core_test {

// A scratch root shared by the test program and its death-test children: the
// first call creates it and publishes it in the environment, which every
// child started later inherits.
// Set when this process made the shared root (so it removes it at the end).
inline bool shared_root_is_own = false;

inline std::wstring shared_root()
{
    static const wchar_t variable[] = L"CORE_TEST_SHARED_ROOT";
    wchar_t value[MAX_PATH * 4];
    const DWORD n = GetEnvironmentVariableW(variable, value, static_cast<DWORD>(std::size(value)));
    if (n != 0 && n < std::size(value)) {
        return value;
    }
    const std::wstring root = make_test_dir(L"core-shared");
    SetEnvironmentVariableW(variable, root.c_str());
    shared_root_is_own = true;
    return root;
}

inline std::wstring current_test_name()
{
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::wstring name = from_utf8(std::string(info->test_suite_name()) + "." + info->name());
    for (wchar_t& c : name) {
        if (c == L'/') {
            c = L'_';
        }
    }
    return name;
}

// <shared root>\<suite>.<test>.<tag>: the same path in the parent and in a
// death-test child (which runs the test body again up to the death).
inline std::wstring shared_path(const std::wstring& tag)
{
    return shared_root() + L"\\" + current_test_name() + L"." + tag;
}

// A fresh empty directory at shared_path(tag). A death-test child empties it
// again before it goes on, which is what the parent did too.
inline std::wstring shared_dir(const std::wstring& tag)
{
    const std::wstring dir = shared_path(tag);
    remove_tree(dir);
    make_directories(dir);
    return dir;
}

struct captured {
    std::string out;
    std::string err;
};

inline void redirect_standard_streams(const std::wstring& base)
{
    fflush(stdout);
    fflush(stderr);
    // Text mode, as the launcher's own streams: "\n" arrives as CR LF.
    _wfreopen((base + L".out").c_str(), L"w", stdout);
    _wfreopen((base + L".err").c_str(), L"w", stderr);
}

inline captured read_captured(const std::wstring& base)
{
    captured result;
    if (path_exists(base + L".out")) {
        result.out = read_file_bytes(base + L".out");
    }
    if (path_exists(base + L".err")) {
        result.err = read_file_bytes(base + L".err");
    }
    return result;
}

// The capture files of the next death in the current test: numbered from 1
// in each test, so the parent and its child count alike.
inline std::wstring next_capture_base()
{
    static std::wstring test;
    static int counter = 0;
    if (test != current_test_name()) {
        test = current_test_name();
        counter = 0;
    }
    const std::wstring base = shared_path(L"capture" + std::to_wstring(++counter));
    DeleteFileW((base + L".out").c_str());
    DeleteFileW((base + L".err").c_str());
    return base;
}

// Runs statement in a death-test child whose stdout and stderr go to files,
// expects it to end with status, and returns what it wrote. A statement that
// returns ends the child with status 99 (so it fails any other expectation).
#define CORE_EXPECT_EXIT_CAPTURED(statement, status, result)              \
    do {                                                                  \
        const std::wstring core_base_ = ::core_test::next_capture_base(); \
        EXPECT_EXIT(                                                      \
            {                                                             \
                ::core_test::redirect_standard_streams(core_base_);       \
                statement;                                                \
                fflush(stdout);                                           \
                fflush(stderr);                                           \
                _exit(99);                                                \
            },                                                            \
            ::testing::ExitedWithCode(static_cast<int>(status)), "");     \
        result = ::core_test::read_captured(core_base_);                  \
    } while (0)

// A system-error line as it arrives through a text-mode stream.
inline std::string system_error_line(const std::string& text, DWORD code)
{
    return text + " ([Error " + std::to_string(static_cast<long>(code)) + "] " + system_text(code) + ")\r\n";
}

// Directory of the running test program.
inline std::wstring program_directory()
{
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path.substr(0, path.rfind(L'\\'));
}

}  // namespace core_test
