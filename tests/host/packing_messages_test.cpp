// What voskar-pack tells while packing: the import warnings,
// --files-from, --verbose and --quiet, and the sizes of the progress line.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "pack_test_support.h"
#include "packer/host/progress_line.h"
#include "packer/inputs/file_list.h"
#include "pe_builder.h"

namespace {

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// A main DLL importing a system DLL, an API set, a packed extension DLL
// beside it (in another letter case), a DLL packed only below a directory, a
// DLL nothing provides and a delay-loaded one; the extension imports one
// more missing DLL. A plugin below a directory, which the application would
// load by its path, imports a DLL beside it.
void make_app_with_imports(const scratch_dir& dir)
{
    pe_recipe main;
    main.imports = {"KERNEL32.dll", "api-ms-win-crt-runtime-l1-1-0.dll", "USER32.DLL", "HELPER.DLL", "missing.dll",
                    "deep.dll"};
    main.delay_imports = {"late.dll"};
    write_file(dir / "app.dll", crafted_pe(main));
    pe_recipe helper;
    helper.exports = {"help"};
    helper.imports = {"msvcrt.dll", "absent.dll", "app.dll"};
    write_file(dir / "tree/helper.dll", crafted_pe(helper));
    pe_recipe deep;
    deep.exports = {"deep"};
    write_file(dir / "tree/lib/deep.dll", crafted_pe(deep));
    pe_recipe plugin;
    plugin.exports = {"plug"};
    plugin.imports = {"plugin_helper.dll"};
    write_file(dir / "tree/plugins/plugin.dll", crafted_pe(plugin));
    write_file(dir / "tree/plugins/plugin_helper.dll", crafted_pe(deep));
    write_file(dir / "tree/notes.dll", "a text file named like a DLL");
    mkdir((dir / "out").c_str(), 0755);
}

TEST(PackingMessages, ImportsThatNothingProvidesAreNamedOnce)
{
    scratch_dir dir;
    make_app_with_imports(dir);
    std::vector<std::string> args = {"-o", dir / "out/app.exe", "-l1", dir / "app.dll", dir / "tree"};
    tool_run run = run_program(args);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = lines_of(run.err);
    ASSERT_EQ(lines.size(), 5u) << run.err;
    EXPECT_NE(lines[0].find("warning: '" + dir / "app.dll" + "' imports missing.dll, which is not packed"),
              std::string::npos)
        << lines[0];
    // Windows looks for what loads with the main DLL beside it, not below.
    EXPECT_NE(lines[1].find("app.dll' imports deep.dll, which is packed only below a directory (as 'lib\\deep.dll')"),
              std::string::npos)
        << lines[1];
    EXPECT_NE(lines[2].find("app.dll' imports late.dll"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("tree/helper.dll' imports absent.dll"), std::string::npos) << lines[3];
    EXPECT_NE(lines[4].find("notes.dll' is named like a DLL but is not a PE image"), std::string::npos) << lines[4];

    // --quiet silences warnings as well as the progress line.
    args.insert(args.begin(), "-q");
    tool_run quiet = run_program(args);
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
}

TEST(PackingMessages, VerboseNamesEveryRecord)
{
    scratch_dir dir;
    write_file(dir / "app.dll", valid_main_dll());
    write_file(dir / "tree/data/a b.txt", "12345");
    mkdir((dir / "out").c_str(), 0755);
    tool_run run = run_program({"-v", "-o", dir / "out/app.exe", "-l1", dir / "app.dll", dir / "tree"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = lines_of(run.err);
    ASSERT_EQ(lines.size(), 2u) << run.err;
    EXPECT_EQ(lines[0], "voskar-pack: adding app.dll (1.00 KiB) from " + dir / "app.dll");
    EXPECT_EQ(lines[1], "voskar-pack: adding data\\a b.txt (5 B) from " + dir / "tree/data/a b.txt");
}

TEST(PackingMessages, WhatATerminalWouldActOnInANameIsEscaped)
{
    // A name that clears the screen and returns to the line's start, shown
    // in a warning, a verbose note and a refusal, and a name reversed by a
    // bidirectional mark; each is written as list writes it.
    const struct {
        const char* what;
        std::string file;
        std::vector<std::string> options;
        int status;
        std::string shown;
    } cases[] = {
        {"warning", "tree/\x1b[2J\r/", {}, 0, "tree/\\u{1b}[2J\\u{0d}'"},
        {"note", "tree/a\xe2\x80\xaetxt.exe", {"-v"}, 0, "a\\u{202e}txt.exe"},
        {"refusal", "tree/bad\x1b]0;title\x07.txt", {}, 1, "bad\\u{1b}]0;title\\u{07}.txt"},
        {"byte of no character",
         "tree/raw\x9b"
         "1m.txt",
         {},
         1,
         "raw\\x{9b}1m.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        write_file(dir / "app.dll", valid_main_dll());
        if (c.file.back() == '/') {
            mkdir((dir / "tree").c_str(), 0755);
            mkdir((dir / c.file).c_str(), 0755);
        } else {
            write_file(dir / c.file, "x");
        }
        mkdir((dir / "out").c_str(), 0755);
        std::vector<std::string> args = c.options;
        for (const std::string& arg :
             {std::string("-o"), dir / "out/app.exe", std::string("-l1"), dir / "app.dll", dir / "tree"})
            args.push_back(arg);
        tool_run run = run_program(args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.shown), std::string::npos) << run.err;
        for (char control : {'\x1b', '\r', '\x07', '\x9b'})
            EXPECT_EQ(run.err.find(control), std::string::npos) << (int)control << " in: " << run.err;
        EXPECT_EQ(run.err.find("\xe2\x80\xae"), std::string::npos) << run.err;
    }
}

TEST(PackingMessages, EmptyDirectoriesAreNamedSinceTheyCannotBePacked)
{
    scratch_dir dir;
    write_file(dir / "app.dll", valid_main_dll());
    write_file(dir / "tree/data/a.txt", "a");
    mkdir((dir / "tree/plugins").c_str(), 0755);
    mkdir((dir / "tree/plugins/inner").c_str(), 0755);
    mkdir((dir / "bare").c_str(), 0755);
    mkdir((dir / "out").c_str(), 0755);
    tool_run run = run_program({"-o", dir / "out/app.exe", "-l1", dir / "app.dll", dir / "tree", dir / "bare"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The innermost empty one is named: naming it makes its parents too.
    EXPECT_EQ(lines_of(run.err),
              (std::vector<std::string>{"voskar-pack: warning: skipping empty directory '" +
                                            dir / "tree/plugins/inner" + "': packed executables hold files only",
                                        "voskar-pack: warning: skipping empty directory '" + dir / "bare" +
                                            "': packed executables hold files only"}));
}

TEST(PackingMessages, CountsInWarningsAgreeWithTheirNouns)
{
    scratch_dir dir;
    write_file(dir / "app.dll", valid_main_dll());
    write_file(dir / "tree/" + std::string(190, 'a'), "a");
    mkdir((dir / "out").c_str(), 0755);
    std::vector<std::string> args = {"-o", dir / "out/app.exe", "-l1", dir / "app.dll", dir / "tree"};
    tool_run one = run_program(args);
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_NE(one.err.find("warning: 1 record name (longest '"), std::string::npos) << one.err;
    EXPECT_NE(one.err.find(", 190 units) passes 260 units below a typical extraction directory; opening it needs"),
              std::string::npos)
        << one.err;
    write_file(dir / "tree/" + std::string(191, 'b'), "b");
    tool_run two = run_program(args);
    ASSERT_EQ(two.status, 0) << two.err;
    EXPECT_NE(two.err.find("warning: 2 record names (longest '"), std::string::npos) << two.err;
    EXPECT_NE(two.err.find(", 191 units) pass 260 units below a typical extraction directory; opening them needs"),
              std::string::npos)
        << two.err;
}

// Windows starts a program only by a name ending in .exe: a hint, since the
// file may be renamed on its way.
TEST(PackingMessages, AnOutputWithoutExeDrawsAHint)
{
    scratch_dir dir;
    write_file(dir / "app.dll", valid_main_dll());
    mkdir((dir / "out").c_str(), 0755);
    tool_run bare = run_program({"-o", dir / "out/tool", "-l1", dir / "app.dll"});
    ASSERT_EQ(bare.status, 0) << bare.err;
    EXPECT_EQ(bare.err, "voskar-pack: warning: output '" + dir / "out/tool" +
                            "' does not end in .exe: Explorer and the command prompt do not run it as a program "
                            "under that name (name it tool.exe, or rename it before it is run)\n");
    EXPECT_TRUE(exists(dir / "out/tool"));
    for (const char* name : {"out/TOOL.EXE", "out/tool.exe"}) {
        tool_run fine = run_program({"-o", dir / name, "-l1", dir / "app.dll"});
        EXPECT_EQ(fine.status, 0) << fine.err;
        EXPECT_EQ(fine.err, "") << name;
    }
    tool_run quiet = run_program({"-q", "-o", dir / "out/other", "-l1", dir / "app.dll"});
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
}

TEST(PackingMessages, FilesFromAListOrStandardInput)
{
    scratch_dir dir;
    write_file(dir / "app.dll", valid_main_dll());
    write_file(dir / "build/x/readme.md", "read me");
    write_file(dir / "build/lib/data.bin", "1234");
    write_file(dir / "tree/first.txt", "from a DIR");
    mkdir((dir / "out").c_str(), 0755);
    // Names: given with "\" or "/", or the relative path itself; a CRLF
    // line end and empty lines are fine; the main DLL is not packed twice.
    std::string list = dir / "build/x/readme.md=docs\\README.md\r\n\n" + dir / "build/lib/data.bin=share/data.bin\n" +
                       dir / "app.dll=app.dll\n";
    write_file(dir / "list.txt", list);
    tool_run run = run_program(
        {"-o", dir / "out/a.exe", "-l1", "--files-from", dir / "list.txt", dir / "app.dll", dir / "tree"});
    ASSERT_EQ(run.status, 0) << run.err;
    tool_run listed = run_program({"list", "--format=tsv", dir / "out/a.exe"});
    EXPECT_EQ(listed.out, "role\tsize\tname\nmain\t1024\tapp.dll\ndata\t10\tfirst.txt\ndata\t7\tdocs\\README.md\n"
                          "data\t4\tshare\\data.bin\n");

    // "-" reads standard input; a bare SOURCE names the record by itself; a
    // byte-order mark at the start is not part of the first name.
    std::string cwd_list = "\xEF\xBB\xBFx/readme.md\n./lib//data.bin\n";
    std::vector<std::string> args = {"-o", dir / "out/b.exe", "-l1", "--files-from=-", dir / "app.dll"};
    tool_run from_input = run_program_with_input(args, cwd_list, dir / "build");
    ASSERT_EQ(from_input.status, 0) << from_input.err;
    EXPECT_EQ(run_program({"list", "--format=tsv", dir / "out/b.exe"}).out,
              "role\tsize\tname\nmain\t1024\tapp.dll\ndata\t7\tx\\readme.md\ndata\t4\tlib\\data.bin\n");
}

TEST(FileList, LinesNamesAndFaults)
{
    std::vector<listed_file> files = parse_file_list("a/b.txt\n\nsrc=x/y\\z\r\nsrc2=a=b\n./c/./d\n", "L");
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[0].source, "a/b.txt");
    EXPECT_EQ(files[0].name, "a\\b.txt");
    EXPECT_EQ(files[0].where, "L:1");
    EXPECT_EQ(files[1].name, "x\\y\\z");
    EXPECT_EQ(files[1].where, "L:3");
    EXPECT_EQ(files[2].source, "src2");
    EXPECT_EQ(files[2].name, "a=b") << "the first = separates";
    EXPECT_EQ(files[3].name, "c\\d");
    EXPECT_TRUE(parse_file_list("", "L").empty());
}

// Text that a slow level compresses at a few MiB a second: words drawn
// from a fixed vocabulary.
std::string slow_text(size_t size)
{
    std::vector<std::string> words;
    uint32_t x = 2463534242u;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    for (int i = 0; i < 4000; ++i) {
        std::string word;
        for (uint32_t k = 0, length = 2 + next() % 8; k < length; ++k) word.push_back((char)('a' + next() % 10));
        words.push_back(word);
    }
    std::string text;
    while (text.size() < size) text += words[next() % words.size()] + " ";
    return text;
}

// The lines a terminal was sent, each redraw apart.
std::vector<std::string> drawn_lines(const std::string& terminal)
{
    std::vector<std::string> lines;
    std::string line;
    for (char c : terminal) {
        if (c == '\r' || c == '\n') {
            if (!line.empty()) lines.push_back(line);
            line.clear();
        } else {
            line.push_back(c);
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// At a slow level most of the time goes after the last file is read: the
// line goes by the bytes compressed, so it shows every file read and the
// compression still under way. The whole run at the default level takes
// the compressor a second or more for these 1.5 MiB, far longer than a
// redraw interval.
TEST(ProgressLine, OnATerminalItFollowsTheCompressor)
{
    scratch_dir dir;
    write_file(dir / "app.dll", valid_main_dll());
    write_file(dir / "tree/words.txt", slow_text(3 << 19));
    mkdir((dir / "out").c_str(), 0755);
    tool_run run = run_program_on_terminal({"-j1", "-o", dir / "out/app.exe", dir / "app.dll", dir / "tree"});
    ASSERT_EQ(run.status, 0) << run.err;
    bool under_way = false;
    for (const std::string& line : drawn_lines(run.err)) {
        size_t open = line.rfind(" compressed (");
        if (line.find("2/2 files read, ") == std::string::npos || open == std::string::npos) continue;
        int percent = atoi(line.c_str() + open + 13);
        if (percent > 0 && percent < 100) under_way = true;
    }
    EXPECT_TRUE(under_way) << "no line with every file read and part of them compressed: " << run.err;
    EXPECT_NE(run.err.find("voskar-pack: packed 2 files, 1.50 MiB into a payload of "), std::string::npos) << run.err;
}

TEST(ProgressLine, OneFileIsOneFile)
{
    scratch_dir dir;
    write_file(dir / "app.dll", valid_main_dll());
    mkdir((dir / "out").c_str(), 0755);
    tool_run run = run_program_on_terminal({"-l1", "-o", dir / "out/app.exe", dir / "app.dll"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("voskar-pack: packed 1 file, 1.00 KiB into a payload of "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("0/1 file read, 0 B of 1.00 KiB compressed (0%)"), std::string::npos) << run.err;
}

TEST(ProgressLine, SizesInTheUnitThatFits)
{
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.00 KiB"},
        {1536, "1.50 KiB"},
        {10 * 1024 - 6, "9.99 KiB"},
        {10 * 1024, "10.0 KiB"},
        {1023 * 1024, "1023 KiB"},
        {1024 * 1024 - 1, "1.00 MiB"},
        {90ull << 20, "90.0 MiB"},
        {3ull << 30, "3.00 GiB"},
        {5000ull << 30, "5000 GiB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(readable_size(bytes), text) << bytes;
    EXPECT_EQ(compression_ratio(3000, 1000), "3.00:1");
    EXPECT_EQ(compression_ratio(100, 0), "-");
}

}  // namespace
