#include "packer/cross_toolchain.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "packer/tool_failure.h"

namespace {

// The full path of an executable program, or "" when there is none.
std::string find_program(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char* path = getenv("PATH");
    std::string entries = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        size_t end = entries.find(':', start);
        std::string dir = entries.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            return std::string();
        start = end + 1;
    }
}

const char* where(const std::string& prefix)
{
    return prefix.find('/') != std::string::npos ? "" : " on PATH";
}

}  // namespace

std::string chosen_cross_prefix(const std::string& option)
{
    if (!option.empty())
        return option;
    const char* variable = getenv(cross_prefix_variable);
    if (variable && *variable)
        return variable;
    return default_cross_prefix;
}

cross_toolchain find_cross_toolchain(const std::string& prefix)
{
    cross_toolchain toolchain;
    toolchain.compiler = find_program(prefix + "g++-posix");
    if (toolchain.compiler.empty())
        toolchain.compiler = find_program(prefix + "g++");
    if (toolchain.compiler.empty())
        fail("cross toolchain not found: no %sg++-posix or %sg++%s (install mingw-w64, or set --cross-prefix "
             "or %s)",
             prefix.c_str(), prefix.c_str(), where(prefix), cross_prefix_variable);
    toolchain.windres = find_program(prefix + "windres");
    if (toolchain.windres.empty())
        fail("cross toolchain not found: no %swindres%s (install binutils-mingw-w64, or set --cross-prefix "
             "or %s)",
             prefix.c_str(), where(prefix), cross_prefix_variable);
    return toolchain;
}

void run_tool(const std::vector<std::string>& argv, const std::string& work_dir)
{
    std::vector<char*> arguments;
    for (const std::string& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    std::string shown;
    for (const std::string& argument : argv)
        shown += (shown.empty() ? "" : " ") + argument;
    note("running %s", shown.c_str());
    fflush(nullptr);
    pid_t child = fork();
    if (child < 0)
        fail("cannot start %s: %s", argv[0].c_str(), strerror(errno));
    if (child == 0) {
        if (chdir(work_dir.c_str()) != 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
            _exit(127);
        execv(arguments[0], arguments.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            fail("cannot wait for %s: %s", argv[0].c_str(), strerror(errno));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return;
    if (WIFEXITED(status))
        fail("%s failed with exit status %d", argv[0].c_str(), WEXITSTATUS(status));
    fail("%s ended by signal %d", argv[0].c_str(), WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
