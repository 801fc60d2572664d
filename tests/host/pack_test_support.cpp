#include "pack_test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <zstd.h>

#include "packer/command/pack_tool.h"

scratch_dir::scratch_dir()
{
    std::filesystem::create_directories(VOSKAR_TEST_TMP_DIR);
    std::string pattern = std::string(VOSKAR_TEST_TMP_DIR) + "/pack-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) abort();
    path = buffer.data();
}

scratch_dir::~scratch_dir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

void write_file(const std::string& path, const std::string& content)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream file(path, std::ios::binary);
    file << content;
    ASSERT_TRUE(file.good()) << path;
}

std::string read_file(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

bool exists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> list_dir(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

std::string drain(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, (size_t)got);
    close(fd);
    return text;
}

// Runs body in a child with standard output and error on pipes.
template <typename Body>
tool_run run_captured(Body body)
{
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) abort();
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        close(out_pipe[0]), close(out_pipe[1]), close(err_pipe[0]), close(err_pipe[1]);
        body();
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    tool_run run;
    // Standard error stays small here; reading output first cannot block it.
    run.out = drain(out_pipe[0]);
    run.err = drain(err_pipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

std::vector<char*> argument_vector(const std::string& program, const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return argv;
}

uint64_t u64_at(const std::string& bytes, size_t offset)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | (unsigned char)bytes[offset + i];
    return value;
}

}  // namespace

tool_run run_in_child(const std::vector<std::string>& args)
{
    return run_captured([&] {
        std::string program = "voskar-pack";
        std::vector<char*> argv = argument_vector(program, args);
        int status = run_pack_tool((int)argv.size() - 1, argv.data());
        fflush(nullptr);
        _exit(status);
    });
}

tool_run run_command(const std::string& program, const std::vector<std::string>& args)
{
    return run_captured([&] {
        std::vector<char*> argv = argument_vector(program, args);
        execv(argv[0], argv.data());
        _exit(127);
    });
}

read_back_facts read_back(const std::string& exe)
{
    std::vector<std::string> args = {exe};
    tool_run run = run_captured([&] {
        std::string program = VOSKAR_READ_EXECUTABLE;
        std::vector<char*> argv = argument_vector(program, args);
        execv(argv[0], argv.data());
        _exit(127);
    });
    read_back_facts facts;
    if (run.status != 0) {
        facts.problems.push_back("the reader failed with status " + std::to_string(run.status) + ": " + run.err);
        return facts;
    }
    size_t start = 0;
    while (start < run.out.size()) {
        size_t end = run.out.find('\n', start);
        std::string line = run.out.substr(start, end - start);
        start = end == std::string::npos ? run.out.size() : end + 1;
        size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string key = line.substr(0, equals);
        if (key == "problem")
            facts.problems.push_back(line.substr(equals + 1));
        else
            facts.values[key] = line.substr(equals + 1);
    }
    return facts;
}

tool_run run_program(const std::vector<std::string>& args)
{
    return run_captured([&] {
        std::string program = VOSKAR_PACK_PATH;
        std::vector<char*> argv = argument_vector(program, args);
        execv(argv[0], argv.data());
        _exit(127);
    });
}

tool_run run_program_with_input(const std::vector<std::string>& args, const std::string& input,
                                const std::string& directory)
{
    int in_pipe[2];
    if (pipe(in_pipe) != 0 || write(in_pipe[1], input.data(), input.size()) != (ssize_t)input.size()) abort();
    close(in_pipe[1]);
    tool_run run = run_captured([&] {
        dup2(in_pipe[0], STDIN_FILENO);
        close(in_pipe[0]);
        if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(126);
        std::string program = VOSKAR_PACK_PATH;
        std::vector<char*> argv = argument_vector(program, args);
        execv(argv[0], argv.data());
        _exit(127);
    });
    close(in_pipe[0]);
    return run;
}

tool_run run_program_on_terminal(const std::vector<std::string>& args)
{
    int terminal = -1;
    fflush(nullptr);
    pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
        std::string program = VOSKAR_PACK_PATH;
        std::vector<char*> argv = argument_vector(program, args);
        execv(argv[0], argv.data());
        _exit(127);
    }
    tool_run run{0, "", ""};
    char buffer[4096];
    ssize_t got;
    // Reading ends with EIO once the child has gone and the terminal closed.
    while ((got = read(terminal, buffer, sizeof buffer)) > 0) run.err.append(buffer, (size_t)got);
    close(terminal);
    int status = 0;
    waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

container_parts split_container(const std::string& bytes)
{
    container_parts parts{false, "", ""};
    if (bytes.size() < 13 || bytes.compare(0, 3, "ZQY") != 0) {
        ADD_FAILURE() << "no ZQY header";
        return parts;
    }
    size_t frame_size = ZSTD_findFrameCompressedSize(bytes.data() + 3, bytes.size() - 3);
    if (ZSTD_isError(frame_size)) {
        ADD_FAILURE() << "no frame after the header: " << ZSTD_getErrorName(frame_size);
        return parts;
    }
    EXPECT_EQ(frame_size, bytes.size() - 13) << "one frame fills the space between header and trailer";
    EXPECT_EQ(bytes[bytes.size() - 10], 0);
    EXPECT_EQ(bytes[bytes.size() - 9], 0);
    EXPECT_EQ(u64_at(bytes, bytes.size() - 8), bytes.size() - 8);
    parts.frame = bytes.substr(3, frame_size);

    ZSTD_DCtx* context = ZSTD_createDCtx();
    ZSTD_inBuffer in{parts.frame.data(), parts.frame.size(), 0};
    std::vector<char> window(1 << 17);
    size_t result = 1;
    while (result != 0) {
        ZSTD_outBuffer out{window.data(), window.size(), 0};
        result = ZSTD_decompressStream(context, &out, &in);
        if (ZSTD_isError(result)) {
            ADD_FAILURE() << "frame does not decode: " << ZSTD_getErrorName(result);
            ZSTD_freeDCtx(context);
            return parts;
        }
        parts.stream.append(window.data(), out.pos);
        if (result != 0 && in.pos == in.size && out.pos == 0) {
            ADD_FAILURE() << "frame ends early";
            ZSTD_freeDCtx(context);
            return parts;
        }
    }
    ZSTD_freeDCtx(context);
    parts.valid = true;
    return parts;
}

std::string container_in_executable(const std::string& exe)
{
    for (size_t field = 13; field + 8 <= exe.size(); ++field) {
        uint64_t offset = u64_at(exe, field);
        if (offset > field || offset < 13) continue;
        size_t start = field - offset;
        if (exe.compare(start, 3, "ZQY") == 0 && exe[field - 1] == 0 && exe[field - 2] == 0)
            return exe.substr(start, offset + 8);
    }
    return "";
}

std::string expected_stream(const std::vector<std::u16string>& names, const std::vector<std::string>& contents)
{
    std::string stream;
    for (size_t i = 0; i < names.size(); ++i) {
        stream += wide_bytes(names[i]);
        for (int k = 0; k < 8; ++k) stream.push_back((char)((uint64_t)contents[i].size() >> (8 * k)));
        stream += contents[i];
    }
    stream += std::string(2, '\0');
    return stream;
}

std::string wide_bytes(const std::u16string& text)
{
    std::string bytes;
    for (char16_t unit : text) {
        bytes.push_back((char)(unit & 0xFF));
        bytes.push_back((char)(unit >> 8));
    }
    bytes += std::string(2, '\0');
    return bytes;
}
