// Starting a program from a test and collecting what it did.
//
// The child gets an explicit environment block (the current environment plus
// the given changes), its standard handles are pipes read on threads (no
// deadlock on large output) or none at all, and it runs in a job object so
// that a hang guard can end it together with any processes it started.
// Failures of the runner itself (and the hang guard) throw std::runtime_error.
#pragma once

#include <windows.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One environment change: set name=value (an empty value is kept as "NAME="),
// or remove name when value is empty-optional. Names compare without case.
struct env_change {
    std::wstring name;
    std::optional<std::wstring> value;
};
using env_changes = std::vector<env_change>;

env_change env_set(const std::wstring& name, const std::wstring& value);
env_change env_remove(const std::wstring& name);

// TEMP and TMP pointing at dir: each launched launcher extracts below its own
// directory, so parallel tests never see each other's extraction directories.
env_changes temp_env(const std::wstring& dir);

enum class std_handles {
    pipes,  // stdin, stdout and stderr are pipes (stdin: stdin_data, then end of file)
    none,   // STARTF_USESTDHANDLES with null handles and no handle inheritance
};

struct run_options {
    std_handles handles = std_handles::pipes;
    std::optional<std::string> stdin_data;  // pipes only; absent: end of file at once
    DWORD creation_flags = 0;               // added to CREATE_UNICODE_ENVIRONMENT
    DWORD timeout_ms = 180000;              // hang guard: then the job is ended and wait throws
};

struct process_result {
    DWORD exit_code = 0;  // all 32 bits, from GetExitCodeProcess
    std::string out;      // bytes written to standard output
    std::string err;      // bytes written to standard error
};

// "exit <code>" and both output channels: the message of a failed check.
std::string describe(const process_result& r);

// The exit status of a process that ended by a fail-fast (__fastfail), as
// the launcher's internal limit stop does.
inline constexpr DWORD fast_fail_status = 0xC0000409;

struct process_state;

// A started child. process/pid stay valid until the record is destroyed.
struct running_process {
    HANDLE process = nullptr;
    DWORD pid = 0;
    DWORD main_thread_id = 0;  // its first thread, for a test that holds it
    std::shared_ptr<process_state> state;
};

// application may be empty (then the program is taken from command_line, as
// CreateProcessW does). working_directory empty: a fresh scratch directory
// of its own. Either way a canary file and a canary directory are put there,
// and wait_process throws when the program has removed or changed them.
running_process start_process(const std::wstring& application, const std::wstring& command_line,
                              const env_changes& env = {}, const std::wstring& working_directory = {},
                              const run_options& options = {});

// Waits for the child to end and its output pipes to close (processes it
// started and that still hold them are waited for too, within the guard);
// then checks and removes the canary.
process_result wait_process(running_process& child);

// Waits until path exists; false when the child ends without having made it.
bool wait_for_file(const std::wstring& path, const running_process& child);

// Ends the child and every process in its job at once (exit code 1).
void kill_process_tree(running_process& child);

// Ends a process tree when the test leaves, whether or not it got through.
struct process_tree_guard {
    running_process& process;
    ~process_tree_guard()
    {
        try {
            kill_process_tree(process);
        } catch (const std::exception&) {
        }
    }
};

// start_process then wait_process.
process_result run_process(const std::wstring& application, const std::wstring& command_line,
                           const env_changes& env = {}, const std::wstring& working_directory = {},
                           const run_options& options = {});

// run_process on the packed fixture of that name (voskar_fixture_path), its
// path as argument 0 and then the given arguments, in a scratch directory.
process_result run_fixture(const std::wstring& fixture, const env_changes& env, const run_options& options = {},
                           const std::vector<std::wstring>& arguments = {});

// Quotes one argument so that the usual command-line splitting
// (CommandLineToArgvW, the C runtime) gives it back unchanged.
std::wstring quote_argument(const std::wstring& argument);
// Arguments (argument 0 first) joined into one quoted command line.
std::wstring build_command_line(const std::vector<std::wstring>& arguments);
