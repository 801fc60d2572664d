#include "tests/win/support/process.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>

#include "tests/win/support/test_files.h"
#include "tests/win/support/text.h"

namespace {

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error(what + " (error " + std::to_string(GetLastError()) + ")");
}

struct pipe_reader {
    HANDLE pipe = nullptr;
    HANDLE thread = nullptr;
    std::string data;
};

struct pipe_writer {
    HANDLE pipe = nullptr;
    HANDLE thread = nullptr;
    std::string data;
};

DWORD WINAPI read_pipe(void* arg)
{
    auto* reader = static_cast<pipe_reader*>(arg);
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(reader->pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) reader->data.append(buffer, got);
    return 0;
}

DWORD WINAPI write_pipe(void* arg)
{
    auto* writer = static_cast<pipe_writer*>(arg);
    size_t done = 0;
    while (done < writer->data.size()) {
        DWORD chunk = (DWORD)std::min<size_t>(writer->data.size() - done, 65536);
        DWORD put = 0;
        if (!WriteFile(writer->pipe, writer->data.data() + done, chunk, &put, nullptr))
            break;  // the child closed its end
        done += put;
    }
    CloseHandle(writer->pipe);
    writer->pipe = nullptr;
    return 0;
}

// Case-insensitive ordinal comparison of environment names, as the system sorts them.
int compare_names(const std::wstring& a, const std::wstring& b)
{
    int r = CompareStringOrdinal(a.c_str(), (int)a.size(), b.c_str(), (int)b.size(), TRUE);
    return r - CSTR_EQUAL;
}

std::wstring name_of(const std::wstring& entry)
{
    // Entries such as "=C:=C:\dir" keep their leading '=' in the name.
    size_t eq = entry.find(L'=', 1);
    return eq == std::wstring::npos ? entry : entry.substr(0, eq);
}

std::vector<wchar_t> environment_block(const env_changes& changes)
{
    std::vector<std::wstring> entries;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* p = block; *p; p += wcslen(p) + 1) entries.emplace_back(p);
        FreeEnvironmentStringsW(block);
    }
    for (const env_change& change : changes) {
        entries.erase(
            std::remove_if(entries.begin(), entries.end(),
                           [&](const std::wstring& e) { return compare_names(name_of(e), change.name) == 0; }),
            entries.end());
        if (change.value) entries.push_back(change.name + L"=" + *change.value);
    }
    std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        return compare_names(name_of(a), name_of(b)) < 0;
    });
    std::vector<wchar_t> block;
    for (const std::wstring& e : entries) block.insert(block.end(), e.c_str(), e.c_str() + e.size() + 1);
    if (entries.empty()) block.push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

// Serialises child creation: inheritable pipe ends exist only between their
// creation and the CreateProcessW that hands them over.
std::mutex creation_mutex;

void make_pipe(HANDLE& parent_end, HANDLE& child_end, bool child_reads)
{
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &sa, 0)) fail("CreatePipe failed");
    parent_end = child_reads ? write_end : read_end;
    child_end = child_reads ? read_end : write_end;
    SetHandleInformation(parent_end, HANDLE_FLAG_INHERIT, 0);
}

void close_handle(HANDLE& h)
{
    if (h) {
        CloseHandle(h);
        h = nullptr;
    }
}

// A file and a directory with a file in it, planted in the current directory
// of every program a test starts and checked when it ends: a program that
// deletes what is not its own (as a shell delete that fails on a long path
// does) is caught whatever the test itself looks at.
struct canary {
    std::wstring file;       // <cwd>\canary-<id>.txt
    std::wstring directory;  // <cwd>\canary-<id>, holding inside.txt
    std::wstring own_cwd;    // made for this program alone (removed at the end), or empty
};

const char canary_text[] = "not the program's to delete";

canary plant_canary(const std::wstring& working_directory)
{
    static std::atomic<unsigned> counter{0};
    const std::wstring id = std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
    canary c;
    std::wstring cwd = working_directory;
    if (cwd.empty()) {
        c.own_cwd = make_test_dir(L"cwd-" + id);
        cwd = c.own_cwd;
    }
    c.file = cwd + L"\\canary-" + id + L".txt";
    c.directory = cwd + L"\\canary-" + id;
    write_file_bytes(c.file, canary_text);
    make_directories(c.directory);
    write_file_bytes(c.directory + L"\\inside.txt", canary_text);
    return c;
}

// True when the canary is whole; removes it (and a directory made for it).
bool check_and_remove_canary(const canary& c)
{
    bool whole = true;
    for (const std::wstring& file : {c.file, c.directory + L"\\inside.txt"}) {
        try {
            whole = whole && read_file_bytes(file) == canary_text;
        } catch (const std::exception&) {
            whole = false;
        }
    }
    try {
        DeleteFileW(c.file.c_str());
        remove_tree(c.directory);
        if (!c.own_cwd.empty()) remove_tree(c.own_cwd);
    } catch (const std::exception&) {
    }
    return whole;
}

}  // namespace

struct process_state {
    HANDLE process = nullptr;
    HANDLE job = nullptr;
    DWORD timeout_ms = 0;
    ULONGLONG started_ms = 0;
    pipe_reader out, err;
    pipe_writer in;
    bool finished = false;
    bool pipes_held = false;  // a pipe stayed open after the job was ended
    canary guard;

    DWORD remaining_ms() const
    {
        ULONGLONG spent = GetTickCount64() - started_ms;
        return spent >= timeout_ms ? 0 : (DWORD)(timeout_ms - spent);
    }

    // Once the job is ended, only a process outside it can still hold a
    // pipe open: its reading thread gets pipe_grace_ms, then its read is
    // cancelled, and a thread that is still blocked after that is ended.
    // Every wait here is bounded.
    static constexpr DWORD pipe_grace_ms = 30000;
    static constexpr DWORD cancel_grace_ms = 5000;

    void join_threads()
    {
        for (HANDLE* t : {&out.thread, &err.thread, &in.thread}) {
            if (*t) {
                if (WaitForSingleObject(*t, pipe_grace_ms) != WAIT_OBJECT_0) {
                    pipes_held = true;
                    CancelSynchronousIo(*t);
                    if (WaitForSingleObject(*t, cancel_grace_ms) != WAIT_OBJECT_0) TerminateThread(*t, 1);
                }
                close_handle(*t);
            }
        }
        close_handle(out.pipe);
        close_handle(err.pipe);
        close_handle(in.pipe);
    }

    ~process_state()
    {
        if (!finished && job) TerminateJobObject(job, 1);
        join_threads();
        if (!finished) check_and_remove_canary(guard);
        close_handle(process);
        close_handle(job);
    }
};

env_change env_set(const std::wstring& name, const std::wstring& value)
{
    return {name, value};
}

env_change env_remove(const std::wstring& name)
{
    return {name, std::nullopt};
}

env_changes temp_env(const std::wstring& dir)
{
    return {env_set(L"TEMP", dir), env_set(L"TMP", dir)};
}

// Under Wine the first process that touches the desktop starts Wine's
// desktop process (explorer.exe) and hands it its standard error, which that
// process keeps open while any process uses the desktop. Were that a packed
// launcher (its session-end window) started here, its standard error pipe
// would stay open for as long as this process runs, and the wait for its end
// would never end. So this process makes sure of the desktop first, with no
// standard handles of its own for the moment (or the desktop process would
// hold this program's own output open after it ends), and so uses the
// desktop for its whole life. The desktop process also keeps the Linux
// standard error of whichever process started it (under ctest, the pipe
// ctest reads this program's output from): a test session has the desktop
// started beforehand, by tests/win/desktop's keeper.
namespace {

// How often start_process makes a start that Wine refused with
// ERROR_INTERNAL_ERROR before it counts as failed.
constexpr int wine_start_attempts = 5;

void make_sure_of_desktop()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const DWORD which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
        HANDLE saved[3];
        for (int i = 0; i < 3; ++i) {
            saved[i] = GetStdHandle(which[i]);
            SetStdHandle(which[i], nullptr);
        }
        GetDesktopWindow();
        for (int i = 0; i < 3; ++i) SetStdHandle(which[i], saved[i]);
    });
}

}  // namespace

running_process start_process(const std::wstring& application, const std::wstring& command_line,
                              const env_changes& env, const std::wstring& working_directory,
                              const run_options& options)
{
    make_sure_of_desktop();
    auto state = std::make_shared<process_state>();
    state->timeout_ms = options.timeout_ms;
    state->guard = plant_canary(working_directory);
    const std::wstring& cwd = state->guard.own_cwd.empty() ? working_directory : state->guard.own_cwd;

    state->job = CreateJobObjectW(nullptr, nullptr);
    if (!state->job) fail("CreateJobObjectW failed");
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(state->job, JobObjectExtendedLimitInformation, &limits, sizeof limits);

    std::vector<wchar_t> block = environment_block(env);
    std::vector<wchar_t> cmd(command_line.begin(), command_line.end());
    cmd.push_back(L'\0');

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    PROCESS_INFORMATION pi{};
    BOOL ok;
    {
        std::lock_guard<std::mutex> lock(creation_mutex);
        HANDLE child_in = nullptr, child_out = nullptr, child_err = nullptr;
        bool pipes = options.handles == std_handles::pipes;
        if (pipes) {
            make_pipe(state->in.pipe, child_in, true);
            make_pipe(state->out.pipe, child_out, false);
            make_pipe(state->err.pipe, child_err, false);
            si.hStdInput = child_in;
            si.hStdOutput = child_out;
            si.hStdError = child_err;
        }
        // Under heavy load Wine now and then refuses a start with
        // ERROR_INTERNAL_ERROR before the new process runs anything; the same
        // start, made again, goes through. Any other failure is the test's.
        DWORD error = ERROR_SUCCESS;
        for (int attempt = 0; attempt < wine_start_attempts; ++attempt) {
            std::vector<wchar_t> attempt_cmd = cmd;  // CreateProcessW may write into it
            ok = CreateProcessW(application.empty() ? nullptr : application.c_str(), attempt_cmd.data(), nullptr,
                                nullptr, pipes ? TRUE : FALSE,
                                CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED | options.creation_flags, block.data(),
                                cwd.c_str(), &si, &pi);
            error = GetLastError();
            if (ok || error != ERROR_INTERNAL_ERROR) break;
        }
        close_handle(child_in);
        close_handle(child_out);
        close_handle(child_err);
        SetLastError(error);
    }
    if (!ok) fail("CreateProcessW failed for " + to_utf8(application.empty() ? command_line : application));

    state->process = pi.hProcess;
    state->started_ms = GetTickCount64();
    // In the job before it runs, so that everything it starts is in the job too.
    AssignProcessToJobObject(state->job, pi.hProcess);

    if (options.handles == std_handles::pipes) {
        state->out.thread = CreateThread(nullptr, 0, read_pipe, &state->out, 0, nullptr);
        state->err.thread = CreateThread(nullptr, 0, read_pipe, &state->err, 0, nullptr);
        if (options.stdin_data) {
            state->in.data = *options.stdin_data;
            state->in.thread = CreateThread(nullptr, 0, write_pipe, &state->in, 0, nullptr);
        } else {
            close_handle(state->in.pipe);
        }
    }
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);

    return running_process{pi.hProcess, pi.dwProcessId, pi.dwThreadId, state};
}

std::string describe(const process_result& r)
{
    return "exit " + std::to_string(r.exit_code) + "\nstdout: " + r.out + "\nstderr: " + r.err;
}

bool wait_for_file(const std::wstring& path, const running_process& child)
{
    while (!path_exists(path)) {
        if (WaitForSingleObject(child.process, 20) == WAIT_OBJECT_0) {
            return path_exists(path);
        }
    }
    return true;
}

process_result wait_process(running_process& child)
{
    process_state& s = *child.state;
    if (s.finished) throw std::runtime_error("wait_process: process already waited for");
    bool timed_out = WaitForSingleObject(s.process, s.remaining_ms()) != WAIT_OBJECT_0;
    if (!timed_out) {
        // The pipes close when the last process holding them ends.
        for (HANDLE t : {s.out.thread, s.err.thread}) {
            if (t && WaitForSingleObject(t, s.remaining_ms()) != WAIT_OBJECT_0) timed_out = true;
        }
    }
    if (timed_out) TerminateJobObject(s.job, 1);
    s.join_threads();
    s.finished = true;
    const bool canary_whole = check_and_remove_canary(s.guard);
    if (timed_out) throw std::runtime_error("process did not finish within the hang guard; it was ended");
    if (s.pipes_held)
        throw std::runtime_error("the program's output pipes stayed open after it and its job had ended "
                                 "(a process outside the job holds them)");
    if (!canary_whole)
        throw std::runtime_error("the program deleted files in its current directory (" + to_utf8(s.guard.file) +
                                 ") that it did not make");

    process_result result;
    if (!GetExitCodeProcess(s.process, &result.exit_code)) fail("GetExitCodeProcess failed");
    result.out = std::move(s.out.data);
    result.err = std::move(s.err.data);
    return result;
}

void kill_process_tree(running_process& child)
{
    TerminateJobObject(child.state->job, 1);
}

process_result run_process(const std::wstring& application, const std::wstring& command_line, const env_changes& env,
                           const std::wstring& working_directory, const run_options& options)
{
    running_process child = start_process(application, command_line, env, working_directory, options);
    return wait_process(child);
}

process_result run_fixture(const std::wstring& fixture, const env_changes& env, const run_options& options,
                           const std::vector<std::wstring>& arguments)
{
    const std::wstring exe = voskar_fixture_path(fixture);
    std::vector<std::wstring> command{exe};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run_process(exe, build_command_line(command), env, {}, options);
}

std::wstring quote_argument(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    // Backslashes before the closing quote are doubled.
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
    return quoted;
}

std::wstring build_command_line(const std::vector<std::wstring>& arguments)
{
    std::wstring line;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i) line += L' ';
        line += quote_argument(arguments[i]);
    }
    return line;
}
