// Ordinary programs that nobody here wrote (zopfli, brotli, lua beside its
// DLL, sqlite3, and PuTTY's console programs beside its windowed one), built
// unmodified from Debian's sources and packed as an executable MAIN with
// their folders: each case runs the program from its folder and
// the packed executable, with the same arguments (non-ASCII ones, quotes,
// empty ones), standard input through a pipe and output through pipes, in
// working directories holding the same files; the exit statuses, the
// output and the files left in the working directory must be the same,
// and the packed run leaves nothing in its TEMP.
#include <gtest/gtest.h>

#include <windows.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/win/support/support.h"
#include "third_party_place.h"

namespace {

struct input_file {
    std::wstring name;
    std::string bytes;
};

struct program_case {
    const char* title;
    const wchar_t* program;  // its file name (and fixture name) without .exe
    std::vector<std::wstring> arguments;
    std::vector<input_file> files;  // in the working directory before the run
    std::string stdin_data;
    DWORD exit_code;                  // of the folder's run, so that a case tests what it says
    const wchar_t* folder = nullptr;  // below the third-party directory; absent: named as the program
};

// Text that compresses: a few lines over and over, with a changing number.
std::string sample_text()
{
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "line " + std::to_string(i % 37) + ": the quick brown fox jumps over the lazy dog\n";
    return text;
}

const char lua_script[] = "print(#arg, arg[0])\n"
                          "for i = 1, #arg do print(i, arg[i], #arg[i]) end\n"
                          "local count = 0\n"
                          "for line in io.lines() do count = count + 1; io.write(line:upper(), '\\n') end\n"
                          "local file = assert(io.open('written.txt', 'wb'))\n"
                          "file:write('lines ', count, '\\n')\n"
                          "file:close()\n"
                          "io.stderr:write('to standard error\\n')\n"
                          "os.exit(7)\n";

const char sqlite_script[] = "create table fruit(name text, weight integer);\n"
                             "insert into fruit values ('apple', 150), ('Birne', 180), ('\xc3\xa4pfel', 90);\n"
                             "select name, weight from fruit order by weight;\n"
                             "select count(*), sum(weight) from fruit;\n";

std::vector<program_case> cases()
{
    const std::string text = sample_text();
    return {
        {"zopfli gzip to standard output", L"zopfli", {L"-c", L"input.txt"}, {{L"input.txt", text}}, "", 0},
        {"zopfli writes beside its input",
         L"zopfli",
         {L"--i5", L"--zlib", L"input.txt"},
         {{L"input.txt", text}},
         "",
         0},
        {"zopfli with a non-ASCII file name",
         L"zopfli",
         {L"Gr\u00fc\u00dfe.txt"},
         {{L"Gr\u00fc\u00dfe.txt", text}},
         "",
         0},
        {"zopfli with a file that is not there", L"zopfli", {L"--gzip", L"missing.txt"}, {}, "", 0},
        {"brotli from standard input to standard output", L"brotli", {L"-c", L"-q", L"9"}, {}, text, 0},
        {"brotli writes the file it is told",
         L"brotli",
         {L"-q", L"5", L"-o", L"out.br", L"input.txt"},
         {{L"input.txt", text}},
         "",
         0},
        {"brotli refuses damaged input",
         L"brotli",
         {L"-d", L"-c", L"damaged.br"},
         {{L"damaged.br", "not brotli"}},
         "",
         1},
        {"lua script with arguments and standard input",
         L"lua",
         {L"script.lua", L"plain", L"with space", L"Gr\u00fc\u00dfe", L"", L"quote\"inside", L"trailing\\",
          L"back\\\\\"slash"},
         {{L"script.lua", lua_script}},
         "one\ntwo\nthree\n",
         7},
        {"lua script from standard input with large output",
         L"lua",
         {L"-"},
         {},
         "io.write(string.rep('x', 200000), '\\n') os.exit(3)",
         3},
        {"lua error ends with status 1", L"lua", {L"-e", L"error('boom')"}, {}, "", 1},
        {"lua exit status with all 32 bits", L"lua", {L"-e", L"os.exit(3221225477)"}, {}, "", 0xC0000005},
        {"sqlite3 runs SQL from standard input", L"sqlite3", {}, {}, sqlite_script, 0},
        {"sqlite3 writes a database file",
         L"sqlite3",
         {L"-batch", L"fruit.db"},
         {},
         std::string(sqlite_script) + "create index by_weight on fruit(weight);\n",
         0},
        {"sqlite3 with a non-ASCII database name and SQL arguments",
         L"sqlite3",
         {L"-csv", L"-header", L"Gr\u00fc\u00dfe.db", L"create table t(a, b)", L"insert into t values (1, 'x y')",
          L"select * from t"},
         {},
         "",
         0},
        {"sqlite3 error ends with status 1", L"sqlite3", {L":memory:", L"select * from missing"}, {}, "", 1},
        {"plink names its version", L"plink", {L"-V"}, {}, "", 0, L"putty"},
        {"plink without a host prints its usage", L"plink", {}, {}, "", 1, L"putty"},
        {"pscp names its version", L"pscp", {L"-V"}, {}, "", 0, L"putty"},
    };
}

// Standard error with the program's own path (lua names itself by argument
// 0, which is the folder's path in one run and the unpacked file's in the
// other) as its file name alone.
std::string without_program_path(const std::string& text, const wchar_t* program)
{
    std::string name = to_utf8(program) + ".exe";
    return std::regex_replace(text, std::regex("[A-Za-z]:\\\\[^\\r\\n]*?\\\\" + name), name);
}

struct run_record {
    process_result result;
    std::vector<std::wstring> tree;
    std::vector<std::string> contents;
};

run_record run_in(const std::wstring& exe, const program_case& c, const std::wstring& name)
{
    const std::wstring work = make_test_dir(name + L"-work");
    const std::wstring temp = make_test_dir(name + L"-temp");
    for (const input_file& file : c.files) write_file_bytes(work + L"\\" + file.name, file.bytes);
    std::vector<std::wstring> line = {exe};
    line.insert(line.end(), c.arguments.begin(), c.arguments.end());
    run_options options;
    options.stdin_data = c.stdin_data;
    run_record record{run_process(exe, build_command_line(line), temp_env(temp), work, options), {}, {}};
    record.tree = list_tree(work);
    for (const std::wstring& entry : record.tree) {
        if (entry.back() != L'\\') record.contents.push_back(read_file_bytes(work + L"\\" + entry));
    }
    EXPECT_TRUE(list_tree(temp).empty()) << to_utf8(name) << ": the run left files in its TEMP";
    return record;
}

// Cases print as their titles in test output.
void PrintTo(const program_case& c, std::ostream* os)
{
    *os << c.title;
}

class ThirdPartyProgram : public testing::TestWithParam<program_case> { };

TEST_P(ThirdPartyProgram, PackedRunsAsItsFolderRuns)
{
    const program_case& c = GetParam();
    const std::wstring folder_exe = std::wstring(VOSKAR_THIRD_PARTY_DIR) + L"\\" +
                                    (c.folder != nullptr ? c.folder : c.program) + L"\\" + c.program + L".exe";
    run_record folder = run_in(folder_exe, c, L"third-party-folder");
    ASSERT_EQ(folder.result.exit_code, c.exit_code) << describe(folder.result);

    run_record packed =
        run_in(voskar_fixture_path(std::wstring(L"third_party_") + c.program + L".exe"), c, L"third-party-packed");
    EXPECT_EQ(packed.result.exit_code, folder.result.exit_code) << describe(packed.result);
    EXPECT_TRUE(packed.result.out == folder.result.out)
        << "packed: " << packed.result.out.size() << " bytes, folder: " << folder.result.out.size() << " bytes\n"
        << packed.result.out.substr(0, 400) << "\n--- folder:\n"
        << folder.result.out.substr(0, 400);
    EXPECT_EQ(without_program_path(packed.result.err, c.program), without_program_path(folder.result.err, c.program));
    EXPECT_EQ(packed.tree, folder.tree);
    EXPECT_TRUE(packed.contents == folder.contents) << "the files written differ";
}

INSTANTIATE_TEST_SUITE_P(Table, ThirdPartyProgram, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<program_case>& info) {
                             std::string name;
                             for (const char* p = info.param.title; *p; ++p)
                                 name += isalnum((unsigned char)*p) ? *p : '_';
                             return name;
                         });

}  // namespace
