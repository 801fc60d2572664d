#include "tests/win/support/probe_report.h"

#include <stdexcept>

#include "tests/win/support/test_files.h"
#include "tests/win/support/text.h"

namespace {

[[noreturn]] void malformed(const std::wstring& path, const std::string& why)
{
    throw std::runtime_error("malformed probe report " + to_utf8(path) + ": " + why);
}

}  // namespace

std::wstring probe_unescape(const std::wstring& value)
{
    std::wstring out;
    for (size_t i = 0; i < value.size(); ++i) {
        wchar_t c = value[i];
        if (c != L'\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        switch (value[++i]) {
        case L'n':
            out += L'\n';
            break;
        case L'r':
            out += L'\r';
            break;
        case L't':
            out += L'\t';
            break;
        default:
            out += value[i];
        }
    }
    return out;
}

probe_report read_probe_report(const std::wstring& path)
{
    std::string bytes = read_file_bytes(path);
    if (bytes.size() % 2) malformed(path, "odd byte count");
    std::wstring text(bytes.size() / 2, L'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = (wchar_t)((unsigned char)bytes[2 * i] | ((unsigned char)bytes[2 * i + 1] << 8));
    if (!text.empty() && text[0] == 0xFEFF) text.erase(0, 1);

    probe_report report;
    bool have_argc = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(L'\n', pos);
        if (end == std::wstring::npos) malformed(path, "unterminated line");
        std::wstring line = text.substr(pos, end - pos);
        pos = end + 1;
        size_t tab = line.find(L'\t');
        if (tab == std::wstring::npos) malformed(path, "line without a tab: " + to_utf8(line));
        std::wstring key = line.substr(0, tab);
        std::wstring value = probe_unescape(line.substr(tab + 1));
        if (key == L"pid") {
            report.pid = (DWORD)std::stoul(value);
        } else if (key == L"argc") {
            report.argc = std::stoi(value);
            have_argc = true;
        } else if (key == L"argv") {
            report.argv.push_back(value);
        } else if (key == L"argv_terminated") {
            report.argv_terminated = value == L"1";
        } else if (key == L"dll_path") {
            report.dll_path = value;
        } else if (key == L"cwd") {
            report.current_directory = value;
        } else if (key == L"module") {
            report.module_path = value;
        } else if (key == L"exe") {
            report.exe_path = value;
        } else if (key == L"command_line") {
            report.command_line = value;
        } else if (key == L"priority") {
            report.priority_class = (DWORD)std::stoul(value, nullptr, 16);
        } else if (key == L"env") {
            size_t eq = value.find(L'=');
            if (eq == std::wstring::npos) malformed(path, "env line without '='");
            report.env[value.substr(0, eq)] = value.substr(eq + 1);
        } else if (key == L"unset") {
            report.env[value] = std::nullopt;
        } else {
            malformed(path, "unknown key " + to_utf8(key));
        }
    }
    if (!have_argc) malformed(path, "no argc line");
    if ((int)report.argv.size() != report.argc) malformed(path, "argv lines do not match argc");
    return report;
}

std::optional<std::wstring> probe_env(const probe_report& report, const std::wstring& name)
{
    auto it = report.env.find(name);
    return it == report.env.end() ? std::nullopt : it->second;
}
