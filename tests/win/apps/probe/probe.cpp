// probe.dll: a main program DLL for tests. run_code's behaviour is driven by
// environment variables, so that the arguments stay free for the tests:
//   PROBE_REPORT=<path>        write the report read by read_probe_report
//                              (tests/win/support/probe_report.h for the format)
//   PROBE_READY=<path>         create this file once the report is written
//   PROBE_STDOUT=<text>        write text as UTF-8 to standard output,
//   PROBE_STDOUT_REPEAT=<n>    n times (default 1)
//   PROBE_STDERR=<text>        write text as UTF-8 to standard error
//   PROBE_ECHO_STDIN=1         copy standard input to standard output until end of file
//   PROBE_SLEEP_MS=<n>         sleep before returning
//   PROBE_EXIT=<n>             return value (wcstoul base 0: 0xC0000005 works), default 0
//   PROBE_INHERITED_HANDLE=<n> write "inherited" to the handle of this value
//                              (one the test made inheritable), before the report
//   PROBE_WAIT_FOR=<path>      after the ready file, wait until path exists (at most 10 minutes)
//   PROBE_CRASH=1              write through a null pointer instead of returning
//   PROBE_DETACH_LIST=<path>   when the process ends while the DLL is loaded,
//                              write the names in the DLL's directory to path
//                              (one per line, sorted; "<gone>" when it is missing)
//   PROBE_RUN=<command line>   after the report, start this program and wait for it: it
//                              inherits the environment without PROBE_RUN and with
//                              PROBE_REPORT set to PROBE_RUN_REPORT; its exit code, when
//                              not 0, is returned (0xFFFFFFF0 when it cannot be started)
//   PROBE_WRITE_UNTIL=<path>   after the wait above, write files written\<n>.txt (holding n)
//                              into PROBE_WRITE_INTO, else the DLL's directory, one after
//                              another until path exists; then check that every one is still
//                              there as written and put "written <n> missing <m>" into
//                              <path>.result (at most 10 minutes)
//   PROBE_START=<command line> after the report, start this program with handle inheritance
//                              and go on without waiting for it; it gets this environment
//                              without the PROBE_ variables but PROBE_HOST_DLL, with
//                              PROBE_CHILD_<name> as PROBE_<name>, and PROBE_WRITE_INTO set
//                              to the DLL's directory
//   PROBE_MAKE_TREE=1          add to the extraction directory what a payload cannot
//                              hold: made\read-only.txt and made\read-only dir\ (both
//                              read-only), made\empty\, and made\many\ with 1,000 files
#include <windows.h>

#include <stdlib.h>
#include <wchar.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

bool get_env(const wchar_t* name, std::wstring& value)
{
    value.clear();
    SetLastError(0);
    DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    value.assign(n, L'\0');
    n = GetEnvironmentVariableW(name, value.data(), n);
    value.resize(n);
    return true;
}

std::wstring escape(const wchar_t* value)
{
    std::wstring out;
    for (; *value; ++value) {
        switch (*value) {
        case L'\\':
            out += L"\\\\";
            break;
        case L'\n':
            out += L"\\n";
            break;
        case L'\r':
            out += L"\\r";
            break;
        case L'\t':
            out += L"\\t";
            break;
        default:
            out += *value;
        }
    }
    return out;
}

void line(std::wstring& report, const wchar_t* key, const std::wstring& value)
{
    report += key;
    report += L'\t';
    report += escape(value.c_str());
    report += L'\n';
}

std::wstring module_path(HMODULE module)
{
    std::wstring path(32768, L'\0');
    DWORD n = GetModuleFileNameW(module, path.data(), (DWORD)path.size());
    path.resize(n);
    return path;
}

HMODULE own_module()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&own_module), &module);
    return module;
}

bool starts_with_prefix(const wchar_t* entry)
{
    return _wcsnicmp(entry, L"VOSKAR_", 7) == 0;
}

const wchar_t* const reported_variables[] = {
    L"VOSKAR_ONEFILE_DIRECTORY", L"VOSKAR_ORIGINAL_ARGV0", L"VOSKAR_ONEFILE_PARENT",
    L"VOSKAR_ONEFILE_TIME_US",   L"VOSKAR_ONEFILE_RANDOM", L"VOSKAR_ONEFILE_START",
};

void write_report(const std::wstring& path, int argc, wchar_t** argv, const wchar_t* dll_path)
{
    std::wstring report;
    line(report, L"pid", std::to_wstring(GetCurrentProcessId()));
    line(report, L"argc", std::to_wstring(argc));
    for (int i = 0; i < argc; ++i) line(report, L"argv", argv[i] ? argv[i] : L"");
    line(report, L"argv_terminated", argv[argc] == nullptr ? L"1" : L"0");
    line(report, L"dll_path", dll_path ? dll_path : L"");
    std::wstring cwd(32768, L'\0');
    cwd.resize(GetCurrentDirectoryW((DWORD)cwd.size(), cwd.data()));
    line(report, L"cwd", cwd);
    line(report, L"module", module_path(own_module()));
    line(report, L"exe", module_path(nullptr));
    line(report, L"command_line", GetCommandLineW());
    wchar_t priority[16];
    swprintf(priority, 16, L"0x%lX", static_cast<unsigned long>(GetPriorityClass(GetCurrentProcess())));
    line(report, L"priority", priority);

    for (const wchar_t* name : reported_variables) {
        std::wstring value;
        if (get_env(name, value))
            line(report, L"env", std::wstring(name) + L"=" + value);
        else
            line(report, L"unset", name);
    }
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
            if (!starts_with_prefix(p)) continue;
            const wchar_t* eq = wcschr(p, L'=');
            std::wstring name(p, eq ? eq - p : wcslen(p));
            bool listed = false;
            for (const wchar_t* fixed : reported_variables) listed = listed || _wcsicmp(fixed, name.c_str()) == 0;
            if (!listed) line(report, L"env", p);
        }
        FreeEnvironmentStringsW(block);
    }

    std::string bytes = "\xFF\xFE";
    for (wchar_t c : report) {
        bytes += (char)(c & 0xFF);
        bytes += (char)((c >> 8) & 0xFF);
    }
    // Written under a temporary name and renamed, so a reader never sees half a report.
    std::wstring partial = path + L".partial";
    HANDLE h = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD put = 0;
    WriteFile(h, bytes.data(), (DWORD)bytes.size(), &put, nullptr);
    CloseHandle(h);
    MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

void write_utf8(DWORD which, const std::wstring& text, unsigned long repeat)
{
    HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE || text.empty()) return;
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0, nullptr, nullptr);
    std::string bytes(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), bytes.data(), n, nullptr, nullptr);
    for (unsigned long i = 0; i < repeat; ++i) {
        DWORD put = 0;
        if (!WriteFile(h, bytes.data(), (DWORD)bytes.size(), &put, nullptr)) return;
    }
}

void echo_stdin()
{
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (in == nullptr || in == INVALID_HANDLE_VALUE) return;
    static char buffer[65536];
    DWORD got = 0, put = 0;
    while (ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        if (out == nullptr || out == INVALID_HANDLE_VALUE || !WriteFile(out, buffer, got, &put, nullptr))
            out = nullptr;  // keep reading so the writer is never blocked
    }
}

unsigned long env_number(const wchar_t* name, unsigned long fallback)
{
    std::wstring value;
    if (!get_env(name, value) || value.empty()) return fallback;
    return wcstoul(value.c_str(), nullptr, 0);
}

void write_to_inherited_handle(const std::wstring& value)
{
    HANDLE h = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(wcstoull(value.c_str(), nullptr, 0)));
    DWORD put = 0;
    WriteFile(h, "inherited", 9, &put, nullptr);
}

// What the directory of this DLL holds at the moment the process ends.
void write_detach_list(const std::wstring& path)
{
    std::wstring dir = module_path(own_module());
    dir.resize(dir.rfind(L'\\'));
    std::string text;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((dir + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        text = "<gone>\n";
    } else {
        std::vector<std::string> names;
        do {
            std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            std::string narrow;
            for (wchar_t c : name) narrow += c < 128 ? (char)c : '?';
            names.push_back(narrow);
        } while (FindNextFileW(search, &found));
        FindClose(search);
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) text += name + "\n";
    }
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD put = 0;
    WriteFile(h, text.data(), (DWORD)text.size(), &put, nullptr);
    CloseHandle(h);
}

wchar_t detach_list_path[32768];

// What an application may leave in its directory: read-only entries, an
// empty directory, many files in one folder.
void make_tree(const wchar_t* dll_path)
{
    std::wstring made = dll_path;
    made = made.substr(0, made.rfind(L'\\')) + L"\\made";
    CreateDirectoryW(made.c_str(), nullptr);
    for (const wchar_t* sub : {L"\\empty", L"\\many", L"\\read-only dir"})
        CreateDirectoryW((made + sub).c_str(), nullptr);
    auto touch = [](const std::wstring& path) {
        HANDLE h =
            CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    };
    for (int i = 0; i < 1000; ++i) touch(made + L"\\many\\file_" + std::to_wstring(i) + L".txt");
    touch(made + L"\\read-only.txt");
    touch(made + L"\\read-only dir\\inside.txt");
    SetFileAttributesW((made + L"\\read-only.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    SetFileAttributesW((made + L"\\read-only dir").c_str(), FILE_ATTRIBUTE_READONLY);
}

// Another program started from inside the application, as a packed
// application may start other packed executables.
DWORD run_nested_program(std::wstring command_line)
{
    std::wstring report;
    get_env(L"PROBE_RUN_REPORT", report);
    SetEnvironmentVariableW(L"PROBE_RUN", nullptr);
    SetEnvironmentVariableW(L"PROBE_REPORT", report.empty() ? nullptr : report.c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return 0xFFFFFFF0;
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0xFFFFFFF1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return code;
}

// Writes numbered files until the stop file appears, then checks them all.
void write_until(const std::wstring& stop, std::wstring directory)
{
    directory += L"\\written";
    CreateDirectoryW(directory.c_str(), nullptr);
    unsigned long written = 0;
    for (; written < 600000 && GetFileAttributesW(stop.c_str()) == INVALID_FILE_ATTRIBUTES; ++written) {
        const std::wstring path = directory + L"\\" + std::to_wstring(written) + L".txt";
        const std::string text = std::to_string(written);
        HANDLE h =
            CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) break;
        DWORD put = 0;
        WriteFile(h, text.data(), (DWORD)text.size(), &put, nullptr);
        CloseHandle(h);
        Sleep(1);
    }
    unsigned long missing = 0;
    for (unsigned long i = 0; i < written; ++i) {
        const std::wstring path = directory + L"\\" + std::to_wstring(i) + L".txt";
        HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        char buffer[32] = {};
        DWORD got = 0;
        if (h == INVALID_HANDLE_VALUE || !ReadFile(h, buffer, sizeof buffer - 1, &got, nullptr) ||
            std::string(buffer, got) != std::to_string(i))
            ++missing;
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    const std::string result = "written " + std::to_string(written) + " missing " + std::to_string(missing);
    const std::wstring partial = stop + L".result.partial";
    HANDLE h = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD put = 0;
    WriteFile(h, result.data(), (DWORD)result.size(), &put, nullptr);
    CloseHandle(h);
    MoveFileExW(partial.c_str(), (stop + L".result").c_str(), MOVEFILE_REPLACE_EXISTING);
}

// A program started from inside the application that outlives it, holding
// what it inherited.
void start_inheriting(std::wstring command_line, const wchar_t* dll_path)
{
    // Every removal before every setting: the block is sorted, and
    // PROBE_CHILD_READY comes before PROBE_READY.
    std::vector<std::wstring> removals;
    std::vector<std::pair<std::wstring, std::wstring>> changes;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
            const wchar_t* eq = wcschr(p + 1, L'=');
            if (eq == nullptr || _wcsnicmp(p, L"PROBE_", 6) != 0) continue;
            std::wstring name(p, eq - p);
            if (_wcsicmp(name.c_str(), L"PROBE_HOST_DLL") == 0) continue;
            removals.push_back(name);
            if (_wcsnicmp(name.c_str(), L"PROBE_CHILD_", 12) == 0)
                changes.push_back({L"PROBE_" + name.substr(12), eq + 1});
        }
        FreeEnvironmentStringsW(block);
    }
    std::wstring directory = dll_path;
    directory.resize(directory.rfind(L'\\'));
    changes.push_back({L"PROBE_WRITE_INTO", directory});
    for (const std::wstring& name : removals) SetEnvironmentVariableW(name.c_str(), nullptr);
    for (const auto& [name, value] : changes) SetEnvironmentVariableW(name.c_str(), value.c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved)
{
    // reserved is set when the whole process is ending (not a FreeLibrary).
    if (reason == DLL_PROCESS_DETACH && reserved != nullptr && detach_list_path[0] != 0)
        write_detach_list(detach_list_path);
    return TRUE;
}

extern "C" __declspec(dllexport) int run_code(int argc, wchar_t** argv, const wchar_t* dll_path)
{
    std::wstring value;
    if (get_env(L"PROBE_DETACH_LIST", value) && value.size() < 32768) wcscpy(detach_list_path, value.c_str());
    if (get_env(L"PROBE_INHERITED_HANDLE", value) && !value.empty()) write_to_inherited_handle(value);
    if (env_number(L"PROBE_MAKE_TREE", 0)) make_tree(dll_path);
    if (get_env(L"PROBE_REPORT", value) && !value.empty()) write_report(value, argc, argv, dll_path);
    if (get_env(L"PROBE_READY", value) && !value.empty()) {
        HANDLE h =
            CreateFileW(value.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    if (get_env(L"PROBE_WAIT_FOR", value) && !value.empty()) {
        for (int i = 0; i < 60000 && GetFileAttributesW(value.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(10);
    }
    if (get_env(L"PROBE_WRITE_UNTIL", value) && !value.empty()) {
        std::wstring into;
        if (!get_env(L"PROBE_WRITE_INTO", into) || into.empty()) {
            into = dll_path;
            into.resize(into.rfind(L'\\'));
        }
        write_until(value, into);
    }
    if (get_env(L"PROBE_START", value) && !value.empty()) start_inheriting(value, dll_path);
    if (get_env(L"PROBE_STDOUT", value)) write_utf8(STD_OUTPUT_HANDLE, value, env_number(L"PROBE_STDOUT_REPEAT", 1));
    if (get_env(L"PROBE_STDERR", value)) write_utf8(STD_ERROR_HANDLE, value, 1);
    if (env_number(L"PROBE_ECHO_STDIN", 0)) echo_stdin();
    if (unsigned long ms = env_number(L"PROBE_SLEEP_MS", 0)) Sleep(ms);
    if (get_env(L"PROBE_RUN", value) && !value.empty()) {
        if (DWORD code = run_nested_program(value)) return (int)code;
    }
    if (env_number(L"PROBE_CRASH", 0)) *static_cast<volatile int*>(nullptr) = 1;
    return (int)env_number(L"PROBE_EXIT", 0);
}
