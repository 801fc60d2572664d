// Helpers for the host tests of voskar-pack: scratch trees, running the tool
// in a child process, and reading a payload container back.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

// A fresh empty directory under the build's test scratch area, removed with
// its contents when the object goes.
struct scratch_dir {
    scratch_dir();
    ~scratch_dir();
    std::string path;
    std::string operator/(const std::string& relative) const
    {
        return path + "/" + relative;
    }
};

// Writes content to path, creating the missing parent directories.
void write_file(const std::string& path, const std::string& content);
std::string read_file(const std::string& path);
bool exists(const std::string& path);
// Names in dir, sorted.
std::vector<std::string> list_dir(const std::string& dir);

struct tool_run {
    int status;       // exit status, or 128 + signal
    std::string out;  // what it wrote to standard output
    std::string err;  // what it wrote to standard error
};

// Runs run_pack_tool with args (without argv[0]) in a forked child.
tool_run run_in_child(const std::vector<std::string>& args);
// Runs program (a full path) with args.
tool_run run_command(const std::string& program, const std::vector<std::string>& args);
// Runs the built voskar-pack program with args.
tool_run run_program(const std::vector<std::string>& args);
// Runs it with input (at most a pipe's capacity, 64 KiB) on standard input,
// in directory when one is given.
tool_run run_program_with_input(const std::vector<std::string>& args, const std::string& input,
                                const std::string& directory = "");
// Runs it with standard error (and output) on a pseudo-terminal; out holds
// nothing, err everything the terminal received.
tool_run run_program_on_terminal(const std::vector<std::string>& args);

// What the independent reader (tests/tools/read_executable.py, with pefile)
// finds in a packed executable: its facts by key ("subsystem",
// "value.product_name", "version.ProductName", "payload_sha256", ...) and
// every disagreement between the headers and the contents.
struct read_back_facts {
    std::map<std::string, std::string> values;
    std::vector<std::string> problems;
    std::string operator[](const std::string& key) const
    {
        auto found = values.find(key);
        return found == values.end() ? std::string("(missing)") : found->second;
    }
};
read_back_facts read_back(const std::string& exe);

// A payload container taken apart: fails the calling test (ADD_FAILURE)
// when the layout is wrong.
struct container_parts {
    bool valid;
    std::string frame;   // the Zstandard frame
    std::string stream;  // its decompressed bytes
};
container_parts split_container(const std::string& bytes);

// The container inside a packed executable: the one place where "ZQY" is
// followed, at the offset its trailer names, by two zero bytes and that
// offset. Returns "" when there is none.
std::string container_in_executable(const std::string& exe);

// The record stream that names/contents give, built by hand.
std::string expected_stream(const std::vector<std::u16string>& names, const std::vector<std::string>& contents);

// UTF-16LE bytes of text with its terminator.
std::string wide_bytes(const std::u16string& text);
