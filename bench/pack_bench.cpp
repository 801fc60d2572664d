// Packing benchmark (host). Writes the bulk tree of the extraction tests,
// packs it with voskar-pack at the default level and at level 3, packs the
// bench DLL alone (the fixed cost of packing), and prints one table line per
// run: wall time, output size, and peak resident memory (getrusage's
// ru_maxrss: the largest of voskar-pack and the assembler, resource compiler
// and linker it starts).
//
//   bench_pack <voskar-pack> <bench_main.dll> <work dir>
//
// Writes <work dir>/bulk_tree/ and <work dir>/{bulk-default,bulk-level3,tiny,tiny-no-sweep}.exe,
// which the running benchmark starts afterwards. Ends with status 1 when a
// step fails, after saying which.
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/common/bulk_tree.h"

namespace fs = std::filesystem;

namespace {

struct pack_case {
    const char* label;
    const char* output;  // file name below the work dir
    bool bulk;           // the bulk tree beside the DLL, or the DLL alone
    std::vector<std::string> options;
};

struct pack_result {
    double seconds = 0;
    uint64_t output_bytes = 0;
    uint64_t peak_rss_kib = 0;
};

[[noreturn]] void fail(const std::string& what)
{
    fprintf(stderr, "bench_pack: %s\n", what.c_str());
    exit(1);
}

double now_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The tree's names use "\" and are ASCII.
std::string host_name(size_t index)
{
    std::string name;
    for (wchar_t unit : bulk_tree::file_name(index)) {
        name += unit == L'\\' ? '/' : static_cast<char>(unit);
    }
    return name;
}

void write_bulk_tree(const fs::path& root)
{
    fs::remove_all(root);
    for (size_t i = 0; i < bulk_tree::file_count; ++i) {
        const fs::path path = root / host_name(i);
        fs::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        bulk_tree::write_contents(out, i);
        if (!out) {
            fail("cannot write " + path.string());
        }
    }
}

// Runs the command with standard output and error kept (voskar-pack's
// messages say why a run failed) and collects the figures of one run.
pack_result run_pack(const std::vector<std::string>& command, const fs::path& output)
{
    std::vector<char*> argv;
    for (const std::string& argument : command) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    pack_result result;
    const double start = now_seconds();
    const pid_t pid = fork();
    if (pid < 0) {
        fail("fork failed");
    }
    if (pid == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    // wait4 reports this child and the children it waited for, not earlier runs.
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
        fail("wait4 failed");
    }
    result.seconds = now_seconds() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fail("voskar-pack failed for " + output.string());
    }
    result.peak_rss_kib = static_cast<uint64_t>(usage.ru_maxrss);  // KiB on Linux
    struct stat info{};
    if (stat(output.c_str(), &info) != 0) {
        fail("no output " + output.string());
    }
    result.output_bytes = static_cast<uint64_t>(info.st_size);
    return result;
}

double mib(uint64_t bytes)
{
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: bench_pack <voskar-pack> <bench_main.dll> <work dir>\n");
        return 2;
    }
    const std::string pack = argv[1];
    const std::string main_dll = argv[2];
    const fs::path work = argv[3];
    const fs::path tree = work / "bulk_tree";
    fs::create_directories(work);
    write_bulk_tree(tree);

    const pack_case cases[] = {
        {"bulk tree, default level", "bulk-default.exe", true, {}},
        {"bulk tree, --level 3", "bulk-level3.exe", true, {"--level", "3"}},
        {"one small DLL", "tiny.exe", false, {}},
        {"one small DLL, --no-sweep", "tiny-no-sweep.exe", false, {"--no-sweep"}},
    };

    printf("Packing (host): bulk tree of %zu files, %.1f MiB; %ld processors\n", bulk_tree::file_count,
           mib(bulk_tree::total_size()), sysconf(_SC_NPROCESSORS_ONLN));
    printf("%-26s %9s %12s %14s\n", "payload", "wall s", "output MiB", "peak RSS MiB");
    for (const pack_case& c : cases) {
        const fs::path output = work / c.output;
        std::vector<std::string> command = {pack, "-q", "-o", output.string()};
        command.insert(command.end(), c.options.begin(), c.options.end());
        command.push_back(main_dll);
        if (c.bulk) {
            command.push_back(tree.string());
        }
        const pack_result r = run_pack(command, output);
        printf("%-26s %9.2f %12.2f %14.1f\n", c.label, r.seconds, mib(r.output_bytes),
               static_cast<double>(r.peak_rss_kib) / 1024.0);
        fflush(stdout);
    }
    printf("peak RSS: of the largest process of the run (voskar-pack, or the assembler, resource\n"
           "compiler or linker it starts), from getrusage.\n");
    return 0;
}
