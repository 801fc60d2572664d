// Packing benchmark and preparation of the running benchmark (host).
//
//   bench_pack <voskar-pack> <bench_main.dll> <bench_program.exe> <timing kit dir> <work dir> <pairs>
//              [<reference voskar-pack>]
//
// 1. Writes the trees of bench_trees.h below <work dir>/trees/ and packs each,
//    and bench_main.dll alone ("tiny"), at the default level: <name>.exe; the
//    tiny one also with --no-progress-window: tiny-no-window.exe. The tiny,
//    1,000-file and 10,000-file payloads are packed with bench_program.exe as
//    their main program too: <name>-exe.exe, and the trees as cache builds
//    whose cache lies beside them: <name>-exe-cache.exe. The same three with
//    bench_main.dll as cache builds: <name>-cache.exe (its cache's name in
//    <name>-cache.id, the cache's directories in <name>-directories.txt),
//    <name>-cache-timed.exe and <name>-first.exe.
// 2. Cuts the payload out of each executable: <name>.zst is its Zstandard
//    frame (what the floor decodes), and the same payload linked with the
//    timing kit through --raw-payload is <name>-timed.exe; packed by a
//    reference voskar-pack with its own kit (an earlier launcher, to compare
//    against), <name>-reference.exe.
// 3. Times `zstd -d` of each frame (for information), and packs the 1,000-file
//    tree with voskar-pack against `zstd -T0` on the same record stream at the
//    default level and two others, in alternating pairs after a warm-up: wall
//    time, peak resident memory (getrusage of the run's largest process) and
//    size (voskar-pack's frame against zstd's file).
// Writes everything measured to <work dir>/host.json for bench/report.py and
// ends with status 1 when a step fails, after saying which.
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// The frame header reader is in the library's advanced interface.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include "bench/bench_trees.h"

namespace fs = std::filesystem;

namespace {

constexpr int default_level = 19;
constexpr int other_levels[] = {9, 3};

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

void write_tree(const bench_trees::tree& t, const fs::path& root)
{
    fs::remove_all(root);
    std::vector<unsigned char> chunk(1 << 20);
    for (size_t i = 0; i < t.file_count; ++i) {
        const fs::path path = root / t.file_name(i);
        fs::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        bulk_tree::content source(i);
        for (uint64_t left = t.file_size(i); left != 0;) {
            const size_t n = left < chunk.size() ? static_cast<size_t>(left) : chunk.size();
            source.fill(chunk.data(), n);
            out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(n));
            left -= n;
        }
        if (!out) fail("cannot write " + path.string());
    }
}

struct run_result {
    double seconds = 0;
    uint64_t peak_rss_kib = 0;
};

// Runs the command (its output to /dev/null when quiet) and waits for it.
run_result run(const std::vector<std::string>& command, bool quiet = true)
{
    std::vector<char*> argv;
    for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    run_result result;
    const double start = now_seconds();
    const pid_t pid = fork();
    if (pid < 0) fail("fork failed");
    if (pid == 0) {
        if (quiet) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // wait4 reports this child and the children it waited for, not earlier runs.
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) fail("wait4 failed");
    result.seconds = now_seconds() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("failed: " + command[0] + " ... " + command.back());
    result.peak_rss_kib = static_cast<uint64_t>(usage.ru_maxrss);  // KiB on Linux
    return result;
}

std::string read_all(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) fail("cannot read " + path.string());
    return bytes;
}

void write_all(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) fail("cannot write " + path.string());
}

// The tree's directories, relative to its root, one a line, the root itself
// first as an empty line: what the floor of the cache check lists.
void write_directory_list(const fs::path& root, const fs::path& list)
{
    std::string lines = "\n";
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_directory()) lines += fs::relative(entry.path(), root).generic_string() + "\n";
    }
    write_all(list, lines);
}

struct payload_cut {
    size_t offset = 0;      // of "ZQY" in the executable
    size_t frame_size = 0;  // the Zstandard frame after it
    uint64_t window_size = 0;
};

// The payload begins with "ZQY" and a Zstandard frame's magic number; the
// frame's own header gives its length and window.
payload_cut find_payload(const std::string& exe, const fs::path& path)
{
    static const char marker[] = "ZQY\x28\xb5\x2f\xfd";
    const size_t offset = exe.find(std::string(marker, 7));
    if (offset == std::string::npos) fail("no payload in " + path.string());
    payload_cut cut;
    cut.offset = offset;
    cut.frame_size = ZSTD_findFrameCompressedSize(exe.data() + offset + 3, exe.size() - offset - 3);
    if (ZSTD_isError(cut.frame_size)) fail("no whole frame in " + path.string());
    ZSTD_frameHeader header{};
    if (ZSTD_getFrameHeader(&header, exe.data() + offset + 3, exe.size() - offset - 3) != 0) {
        fail("no frame header in " + path.string());
    }
    cut.window_size = header.windowSize;
    return cut;
}

std::string decode_frame(const std::string& frame)
{
    std::string out;
    ZSTD_DCtx* context = ZSTD_createDCtx();
    std::vector<char> buffer(1 << 20);
    ZSTD_inBuffer input = {frame.data(), frame.size(), 0};
    while (input.pos < input.size) {
        ZSTD_outBuffer output = {buffer.data(), buffer.size(), 0};
        const size_t result = ZSTD_decompressStream(context, &output, &input);
        if (ZSTD_isError(result)) fail("the frame does not decode");
        out.append(buffer.data(), output.pos);
    }
    ZSTD_freeDCtx(context);
    return out;
}

// Decodes frame as the launcher does (into a 128 KiB output buffer, the
// output thrown away); the seconds it took and the decoder's memory at the
// end (its context with the window it holds).
struct decode_cost {
    double seconds;
    size_t decoder_bytes;
};

decode_cost decode_like_the_launcher(const std::string& frame)
{
    ZSTD_DCtx* context = ZSTD_createDCtx();
    ZSTD_DCtx_setParameter(context, ZSTD_d_windowLogMax, 27);
    std::vector<char> buffer(131072);
    ZSTD_inBuffer input = {frame.data(), frame.size(), 0};
    const double start = now_seconds();
    for (;;) {
        ZSTD_outBuffer output = {buffer.data(), buffer.size(), 0};
        const size_t result = ZSTD_decompressStream(context, &output, &input);
        if (ZSTD_isError(result)) fail("the frame does not decode");
        if (result == 0) break;
    }
    const decode_cost cost = {now_seconds() - start, ZSTD_sizeof_DStream(context)};
    ZSTD_freeDCtx(context);
    return cost;
}

uint64_t size_of(const fs::path& path)
{
    return static_cast<uint64_t>(fs::file_size(path));
}

std::string json_number(double value)
{
    char text[64];
    snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// The payload identity of a cache build, as its listing names it: the
// name of its cache directory.
std::string payload_identity(const std::string& pack, const fs::path& exe)
{
    std::string listing;
    FILE* list = popen(("'" + pack + "' list '" + exe.string() + "'").c_str(), "r");
    if (!list) fail("cannot run voskar-pack list");
    char buffer[4096];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, list)) > 0;) listing.append(buffer, got);
    pclose(list);
    const size_t at = listing.find("(payload ");
    if (at == std::string::npos) fail("no payload identity in the listing of " + exe.string());
    return listing.substr(at + 9, 32);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 7 && argc != 8) {
        fprintf(stderr, "usage: bench_pack <voskar-pack> <bench_main.dll> <bench_program.exe> <timing kit dir> "
                        "<work dir> <pairs> [<reference voskar-pack>]\n");
        return 2;
    }
    const std::string pack = argv[1];
    const std::string main_dll = argv[2];
    const std::string main_program = argv[3];
    const std::string timing_kit = argv[4];
    const fs::path work = argv[5];
    const int pairs = atoi(argv[6]);
    const std::string reference_pack = argc == 8 ? argv[7] : "";
    if (pairs <= 0) fail("<pairs> must be a positive number");
    fs::create_directories(work);

    std::string json =
        "{\n  \"processors\": " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + ",\n  \"payloads\": [\n";

    struct payload {
        std::string name;
        size_t files;
        uint64_t bytes;
    };
    std::vector<payload> payloads;
    for (const bench_trees::tree& t : bench_trees::trees) {
        uint64_t bytes = 0;
        for (size_t i = 0; i < t.file_count; ++i) bytes += t.file_size(i);
        payloads.push_back({t.name, t.file_count, bytes});
    }
    payloads.push_back({"tiny", 0, 0});

    for (size_t p = 0; p < payloads.size(); ++p) {
        const payload& pl = payloads[p];
        const fs::path exe = work / (pl.name + ".exe");
        std::vector<std::string> command = {pack, "-q", "-o", exe.string(), main_dll};
        if (p < std::size(bench_trees::trees)) {
            fprintf(stderr, "bench_pack: writing and packing the %s tree\n", pl.name.c_str());
            const fs::path tree = work / "trees" / pl.name;
            write_tree(bench_trees::trees[p], tree);
            command.push_back(tree.string());
        }
        const run_result packed = run(command);
        // The same payload with an executable as its main program:
        // <name>-exe.exe, and for the trees a cache build whose cache lies
        // beside it (cache-exe-<name>, its name in <name>-exe-cache.id).
        if (pl.name == "tiny" || pl.name == "1k" || pl.name == "10k") {
            std::vector<std::string> exe_command = command;
            exe_command[3] = (work / (pl.name + "-exe.exe")).string();
            exe_command[4] = main_program;
            run(exe_command);
        }
        if (pl.name == "1k" || pl.name == "10k") {
            const fs::path tree = work / "trees" / pl.name;
            const fs::path cache_exe = work / (pl.name + "-exe-cache.exe");
            fs::remove_all(work / ("cache-exe-" + pl.name));
            run({pack, "-q", "--cache", "--template", "{PROGRAM_DIR}\\cache-exe-" + pl.name + "\\{PAYLOAD_ID}", "-o",
                 cache_exe.string(), main_program, tree.string()});
            write_all(work / (pl.name + "-exe-cache.id"), payload_identity(pack, cache_exe));
        }
        if (pl.name == "tiny" || pl.name == "1k" || pl.name == "10k") {
            // Cache builds of the same payload: later starts find their
            // cache beside the executable, first starts make one in the
            // run's fresh TEMP. The cache directory, once made, is the
            // installed copy that a cached start is measured against: its
            // name (the payload identity) goes to <name>-cache.id.
            const bool has_tree = pl.name != "tiny";
            const fs::path tree = work / "trees" / pl.name;
            const fs::path cache_exe = work / (pl.name + "-cache.exe");
            auto cache_build = [&](const std::string& packer, const std::vector<std::string>& options,
                                   const std::string& output) {
                std::vector<std::string> build = {packer, "-q", "--cache"};
                build.insert(build.end(), options.begin(), options.end());
                build.insert(build.end(), {"-o", output, main_dll});
                if (has_tree) build.push_back(tree.string());
                run(build);
            };
            fs::remove_all(work / ("cache-" + pl.name));
            cache_build(pack, {"--template", "{PROGRAM_DIR}\\cache-" + pl.name + "\\{PAYLOAD_ID}"},
                        cache_exe.string());
            // The same with the timing kit, for the phases of a later start;
            // its own cache, so that neither build's stamp is the other's.
            fs::remove_all(work / ("cache-" + pl.name + "-timed"));
            cache_build(pack,
                        {"--runtime-dir", timing_kit, "--template",
                         "{PROGRAM_DIR}\\cache-" + pl.name + "-timed\\{PAYLOAD_ID}"},
                        (work / (pl.name + "-cache-timed.exe")).string());
            if (!reference_pack.empty()) {
                fs::remove_all(work / ("cache-" + pl.name + "-reference"));
                cache_build(reference_pack,
                            {"--template", "{PROGRAM_DIR}\\cache-" + pl.name + "-reference\\{PAYLOAD_ID}"},
                            (work / (pl.name + "-cache-reference.exe")).string());
            }
            cache_build(pack, {"--template", "{TEMP}\\cache\\{PAYLOAD_ID}"},
                        (work / (pl.name + "-first.exe")).string());
            write_all(work / (pl.name + "-cache.id"), payload_identity(pack, cache_exe));
            const fs::path directories = work / (pl.name + "-directories.txt");
            if (has_tree) {
                write_directory_list(tree, directories);
            } else {
                write_all(directories, "\n");
            }
        }
        const std::string bytes = read_all(exe);
        const payload_cut cut = find_payload(bytes, exe);
        write_all(work / (pl.name + ".zst"), bytes.substr(cut.offset + 3, cut.frame_size));
        const fs::path container = work / (pl.name + ".payload");
        write_all(container, bytes.substr(cut.offset, 3 + cut.frame_size + 10));
        run({pack, "-q", "-o", (work / (pl.name + "-timed.exe")).string(), "--runtime-dir", timing_kit,
             "--raw-payload", container.string()});
        if (!reference_pack.empty()) {
            run({reference_pack, "-q", "-o", (work / (pl.name + "-reference.exe")).string(), "--raw-payload",
                 container.string()});
        }
        fs::remove(container);
        if (pl.name == "tiny") {
            // The same start without the window while unpacking: what the
            // window's thread costs a start that never shows it.
            run({pack, "-q", "--no-progress-window", "-o", (work / "tiny-no-window.exe").string(), main_dll});
        }

        // zstd -d of the same frame, for information: the median of five.
        std::vector<double> decode;
        for (int i = 0; i < 5; ++i) {
            decode.push_back(run({"zstd", "-d", "-q", "-c", (work / (pl.name + ".zst")).string()}).seconds);
        }
        std::sort(decode.begin(), decode.end());

        json += std::string(p == 0 ? "" : ",\n") + "    {\"name\": \"" + pl.name +
                "\", \"files\": " + std::to_string(pl.files) + ", \"bytes\": " + std::to_string(pl.bytes) +
                ", \"exe_bytes\": " + std::to_string(bytes.size()) +
                ", \"frame_bytes\": " + std::to_string(cut.frame_size) +
                ", \"window_bytes\": " + std::to_string(cut.window_size) +
                ", \"pack_seconds\": " + json_number(packed.seconds) +
                ", \"host_zstd_decode_seconds\": " + json_number(decode[2]) + "}";
    }
    json += "\n  ],\n  \"packing\": [\n";

    // voskar-pack against zstd -T0 on the record stream of the 1,000-file tree.
    fprintf(stderr, "bench_pack: voskar-pack against zstd -T0\n");
    const fs::path records = work / "1k.records";
    write_all(records, decode_frame(read_all(work / "1k.zst")));
    const fs::path tree = work / "trees" / "1k";
    const fs::path pack_out = work / "pack-run.exe";
    const fs::path zstd_out = work / "zstd-run.zst";
    std::vector<int> levels = {default_level};
    levels.insert(levels.end(), std::begin(other_levels), std::end(other_levels));
    bool first = true;
    for (const int level : levels) {
        const std::vector<std::string> pack_command = {
            pack, "-q", "--level", std::to_string(level), "-o", pack_out.string(), main_dll, tree.string()};
        const std::vector<std::string> zstd_command = {
            "zstd", "-q", "-f", "-T0", "-" + std::to_string(level), records.string(), "-o", zstd_out.string()};
        run(pack_command);
        run(zstd_command);
        for (int round = 0; round < pairs; ++round) {
            run_result a, b;
            if (round % 2 == 0) {
                a = run(pack_command);
                b = run(zstd_command);
            } else {
                b = run(zstd_command);
                a = run(pack_command);
            }
            const payload_cut cut = find_payload(read_all(pack_out), pack_out);
            json += std::string(first ? "" : ",\n") + "    {\"level\": " + std::to_string(level) +
                    ", \"round\": " + std::to_string(round) + ", \"pack_seconds\": " + json_number(a.seconds) +
                    ", \"zstd_seconds\": " + json_number(b.seconds) +
                    ", \"pack_peak_rss_kib\": " + std::to_string(a.peak_rss_kib) +
                    ", \"zstd_peak_rss_kib\": " + std::to_string(b.peak_rss_kib) +
                    ", \"pack_frame_bytes\": " + std::to_string(cut.frame_size) +
                    ", \"pack_exe_bytes\": " + std::to_string(size_of(pack_out)) +
                    ", \"zstd_bytes\": " + std::to_string(size_of(zstd_out)) + "}";
            first = false;
        }
    }
    fs::remove(pack_out);
    fs::remove(zstd_out);
    fs::remove(records);

    // The decoding window: each tree packed at the default level with the
    // largest window capped at 1, 2, 4 and 8 MiB; the frame's size, and the
    // host decoding time (median of five, the windows in turn each round)
    // and decoder memory of each.
    // With $BENCH_BINARIES naming a directory of real executables and DLLs,
    // also the first 96 MiB of its files by name ("binaries"): unlike the
    // generated trees, such files repeat code and data across files, which
    // is what a larger window finds.
    fprintf(stderr, "bench_pack: the decoding window\n");
    std::vector<std::string> window_trees = {"1k", "10k", "360m"};
    if (const char* binaries = getenv("BENCH_BINARIES"); binaries != nullptr && fs::is_directory(binaries)) {
        const fs::path copy = work / "trees" / "binaries";
        fs::remove_all(copy);
        fs::create_directories(copy);
        std::vector<fs::path> files;
        for (const fs::directory_entry& entry : fs::directory_iterator(binaries)) {
            if (entry.is_regular_file()) files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        uint64_t total = 0;
        for (const fs::path& file : files) {
            if (total >= (uint64_t{96} << 20)) break;
            fs::copy_file(file, copy / file.filename());
            total += size_of(file);
        }
        window_trees.push_back("binaries");
    }
    json += "\n  ],\n  \"windows\": [\n";
    first = true;
    constexpr int window_mibs[] = {1, 2, 4, 8};
    for (const std::string& name : window_trees) {
        std::vector<std::string> frames;
        for (const int mib : window_mibs) {
            const fs::path out = work / "window-run.exe";
            run({pack, "-q", "--window", std::to_string(mib), "-o", out.string(), main_dll,
                 (work / "trees" / name).string()});
            const std::string bytes = read_all(out);
            const payload_cut cut = find_payload(bytes, out);
            frames.push_back(bytes.substr(cut.offset + 3, cut.frame_size));
            fs::remove(out);
        }
        std::vector<std::vector<double>> seconds(frames.size());
        std::vector<size_t> decoder_bytes(frames.size());
        for (int round = 0; round < 5; ++round) {
            for (size_t w = 0; w < frames.size(); ++w) {
                const size_t i = round % 2 == 0 ? w : frames.size() - 1 - w;
                const decode_cost cost = decode_like_the_launcher(frames[i]);
                seconds[i].push_back(cost.seconds);
                decoder_bytes[i] = cost.decoder_bytes;
            }
        }
        if (name == "binaries") fs::remove_all(work / "trees" / "binaries");
        for (size_t w = 0; w < frames.size(); ++w) {
            std::sort(seconds[w].begin(), seconds[w].end());
            json += std::string(first ? "" : ",\n") + "    {\"tree\": \"" + name +
                    "\", \"window_mib\": " + std::to_string(window_mibs[w]) +
                    ", \"frame_bytes\": " + std::to_string(frames[w].size()) +
                    ", \"decode_seconds\": " + json_number(seconds[w][2]) +
                    ", \"decoder_bytes\": " + std::to_string(decoder_bytes[w]) + "}";
            first = false;
        }
    }
    json += "\n  ]\n}\n";
    write_all(work / "host.json", json);
    return 0;
}
