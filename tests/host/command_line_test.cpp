// The command line of voskar-pack: GNU forms, the command words, options
// that belong to one command, and the refusals with status 2.
#include <gtest/gtest.h>

#include <functional>

#include "pack_test_support.h"
#include "packer/command/tool_options.h"
#include "rules/template_tokens.h"

namespace {

tool_options parsed(std::vector<std::string> args)
{
    args.insert(args.begin(), "voskar-pack");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return parse_tool_options((int)argv.size() - 1, argv.data());
}

struct accepted_case {
    std::vector<std::string> args;
    std::function<void(const tool_options&)> check;
};

TEST(CommandLine, GnuFormsAndCommandWords)
{
    auto pack_of = [](const char* output, const char* main) {
        return [=](const tool_options& o) {
            EXPECT_EQ(o.command, tool_command::pack);
            EXPECT_EQ(o.output, output);
            EXPECT_EQ(o.main_dll, main);
        };
    };
    const accepted_case cases[] = {
        {{"-o", "out.exe", "main.dll"}, pack_of("out.exe", "main.dll")},
        {{"-oout.exe", "main.dll"}, pack_of("out.exe", "main.dll")},
        {{"--output=out.exe", "main.dll"}, pack_of("out.exe", "main.dll")},
        {{"--output", "out.exe", "main.dll"}, pack_of("out.exe", "main.dll")},
        {{"pack", "-o", "out.exe", "main.dll"}, pack_of("out.exe", "main.dll")},
        {{"-o", "out.exe", "pack", "main.dll"}, pack_of("out.exe", "main.dll")},
        {{"main.dll", "-o", "out.exe"}, pack_of("out.exe", "main.dll")},
        {{"-qo", "out.exe", "main.dll"},
         [](const tool_options& o) {
             EXPECT_TRUE(o.quiet);
             EXPECT_EQ(o.output, "out.exe");
         }},
        {{"-vqoout.exe", "main.dll"},
         [](const tool_options& o) {
             EXPECT_TRUE(o.verbose);
             EXPECT_TRUE(o.quiet);
             EXPECT_EQ(o.output, "out.exe");
         }},
        {{"-l3", "-j", "2", "-o", "o.exe", "m.dll", "d1", "d2"},
         [](const tool_options& o) {
             EXPECT_EQ(o.level, 3);
             EXPECT_EQ(o.threads, 2);
             EXPECT_EQ(o.dirs, (std::vector<std::string>{"d1", "d2"}));
         }},
        {{"--level=22", "--threads=256", "-o", "o.exe", "m.dll"},
         [](const tool_options& o) {
             EXPECT_EQ(o.level, 22);
             EXPECT_EQ(o.threads, 256);
         }},
        {{"-o", "o.exe", "--", "-odd.dll", "--dir"},
         [](const tool_options& o) {
             EXPECT_EQ(o.main_dll, "-odd.dll");
             EXPECT_EQ(o.dirs, std::vector<std::string>{"--dir"});
         }},
        {{"-o", "o.exe", "--files-from", "a.txt", "--files-from=-", "m.dll"},
         [](const tool_options& o) {
             EXPECT_EQ(o.file_lists, (std::vector<std::string>{"a.txt", "-"}));
         }},
        {{"-o", "o.exe", "--strict", "--icon=a.png", "--icon", "b.png", "m.dll"},
         [](const tool_options& o) {
             EXPECT_TRUE(o.strict);
             EXPECT_EQ(o.icons, (std::vector<std::string>{"a.png", "b.png"}));
         }},
        {{"-o", "o.exe", "--no-progress-window", "m.dll"},
         [](const tool_options& o) {
             EXPECT_TRUE(o.no_progress_window);
             EXPECT_EQ(o.splash, "");
         }},
        {{"-o", "o.exe", "--splash", "s.bmp", "m.dll"},
         [](const tool_options& o) {
             EXPECT_FALSE(o.no_progress_window);
             EXPECT_EQ(o.splash, "s.bmp");
         }},
        {{"list", "app.exe"},
         [](const tool_options& o) {
             EXPECT_EQ(o.command, tool_command::list);
             EXPECT_EQ(o.archive, "app.exe");
             EXPECT_EQ(o.format, record_listing::text);
         }},
        {{"-v", "--format", "json", "list", "app.exe"},
         [](const tool_options& o) {
             EXPECT_EQ(o.command, tool_command::list);
             EXPECT_TRUE(o.verbose);
             EXPECT_EQ(o.format, record_listing::json);
         }},
        {{"list", "app.exe", "--format=tsv"},
         [](const tool_options& o) { EXPECT_EQ(o.format, record_listing::tsv); }},
        {{"-q", "extract", "app.exe", "dir"},
         [](const tool_options& o) {
             EXPECT_EQ(o.command, tool_command::extract);
             EXPECT_EQ(o.archive, "app.exe");
             EXPECT_EQ(o.extract_dir, "dir");
         }},
        {{"list", "--help"}, [](const tool_options& o) { EXPECT_EQ(o.command, tool_command::help); }},
        {{"--version", "whatever"}, [](const tool_options& o) { EXPECT_EQ(o.command, tool_command::version); }},
    };
    for (const accepted_case& c : cases) {
        std::string shown;
        for (const std::string& arg : c.args) shown += " " + arg;
        SCOPED_TRACE(shown);
        c.check(parsed(c.args));
    }
}

struct refused_case {
    std::vector<std::string> args;
    const char* message;
};

TEST(CommandLine, RefusalsHaveStatusTwoAndOneLine)
{
    const refused_case cases[] = {
        {{"list", "--level", "3", "app.exe"}, "option '--level' does not belong to the list command"},
        {{"--level", "3", "list", "app.exe"}, "option '--level' does not belong to the list command"},
        {{"extract", "--format=json", "a.exe", "d"}, "option '--format' does not belong to the extract command"},
        {{"-o", "o.exe", "--format=json", "m.dll"}, "option '--format' does not belong to the pack command"},
        {{"lst", "app.exe"}, "unknown command 'lst'"},
        {{"--frobnicate", "m.dll"}, "unknown option '--frobnicate'"},
        {{"-Z", "m.dll"}, "unknown option '-Z'"},
        {{"--console=yes", "-o", "o.exe", "m.dll"}, "option '--console' takes no value"},
        {{"-o"}, "option '-o' needs a value"},
        {{"m.dll", "--output"}, "option '--output' needs a value"},
        {{"-l", "0", "-o", "o.exe", "m.dll"}, "--level takes a whole number from 1 to 22, not '0'"},
        {{"--level=23", "-o", "o.exe", "m.dll"}, "--level takes a whole number from 1 to 22, not '23'"},
        {{"-l3x", "-o", "o.exe", "m.dll"}, "--level takes a whole number from 1 to 22, not '3x'"},
        {{"-j0", "-o", "o.exe", "m.dll"}, "--threads takes a whole number from 1 to 256, not '0'"},
        {{"--threads", "99999999999999999999", "-o", "o.exe", "m.dll"}, "--threads takes a whole number"},
        {{"list", "--format=xml", "a.exe"}, "--format takes text, tsv or json, not 'xml'"},
        {{"list"}, "list takes one packed executable"},
        {{"list", "a.exe", "b.exe"}, "list takes one packed executable"},
        {{"extract", "a.exe"}, "extract takes a packed executable and a directory"},
        {{"m.dll"}, "no output file"},
        {{"-o", "o.exe"}, "no main program DLL given"},
        {{"-o", "o.exe", "--raw-payload", "p.bin", "--files-from", "l.txt"}, "--raw-payload takes the place"},
        {{"-o", "o.exe", "--console", "--splash", "s.bmp", "m.dll"}, "--splash needs a GUI program"},
        {{"-o", "o.exe", "--splash=s.bmp", "--no-progress-window", "m.dll"}, "exclude each other"},
    };
    for (const refused_case& c : cases) {
        std::string shown;
        for (const std::string& arg : c.args) shown += " " + arg;
        SCOPED_TRACE(shown);
        tool_run run = run_in_child(c.args);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(run.err.compare(0, 13, "voskar-pack: "), 0) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

// A bare call names nothing to do: the usage lines of --help, on standard
// error, and the status of a command line that cannot be understood.
TEST(CommandLine, NoArgumentsPrintTheUsage)
{
    tool_run bare = run_program({});
    EXPECT_EQ(bare.status, 2);
    EXPECT_EQ(bare.out, "");
    tool_run help = run_program({"--help"});
    const std::string usage = help.out.substr(0, help.out.find("\n\n") + 1);
    ASSERT_EQ(usage.compare(0, 7, "Usage: "), 0) << help.out;
    EXPECT_EQ(bare.err, usage + "Try 'voskar-pack --help' for the options.\n");
}

TEST(CommandLine, HelpNamesEveryOptionOnce)
{
    tool_run run = run_program({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // The option part, after the usage lines.
    size_t table = run.out.find("Options of pack:");
    ASSERT_NE(table, std::string::npos);
    for (const char* option : {"-o, --output FILE", "--console", "--template=TEXT", "-l, --level N",
                               "-j, --threads N", "-q, --quiet", "-v, --verbose", "--files-from=FILE", "--strict",
                               "--format=FORMAT", "--raw-payload=FILE", "-h, --help", "--version"}) {
        size_t at = run.out.find(option, table);
        EXPECT_NE(at, std::string::npos) << option;
        EXPECT_EQ(run.out.find(option, at + 1), std::string::npos) << option << " appears twice";
    }
    EXPECT_NE(run.out.find("Options of list and info:"), std::string::npos);
}

// The defaults --help names are those of the build inputs it would pack
// with; without readable ones it names none, and still succeeds.
TEST(CommandLine, HelpNamesTheDefaultsOfTheBuildInputs)
{
    scratch_dir d;
    write_file(d / "share/defaults.conf",
               "template = {HOME}\\run_{PID}\nproduct =\nproduct_version = 7.1\nfile_version = 7.2\n");
    write_file(d / "broken/defaults.conf", "template = {PID}\nno equals sign here\n");
    struct help_case {
        std::string share_dir;
        std::vector<std::string> shown;
        std::vector<std::string> not_shown;
    } cases[] = {
        {d / "share",
         {"(default {HOME}\\run_{PID})\n", "product version string (default 7.1)\n",
          "file version string (default 7.2)\n"},
         {"onefile_", "1.0.0.0"}},
        {d / "none", {"where each run unpacks the application\n", "product version string\n"}, {"(default {"}},
        {d / "broken", {"where each run unpacks the application\n"}, {"(default {"}},
    };
    for (const help_case& c : cases) {
        SCOPED_TRACE(c.share_dir);
        tool_run run = run_program({"--share-dir", c.share_dir, "--help"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        for (const std::string& text : c.shown)
            EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
        for (const std::string& text : c.not_shown)
            EXPECT_EQ(run.out.find(text), std::string::npos) << text << "\n" << run.out;
    }
}

// The paragraph on tokens is made from the token table: each name once, in
// lines that fit a terminal of 80 columns.
TEST(CommandLine, HelpNamesEveryTokenOnceInLinesThatFit)
{
    tool_run run = run_program({"--help"});
    ASSERT_EQ(run.status, 0);
    const size_t paragraph = run.out.find("Template tokens");
    ASSERT_NE(paragraph, std::string::npos);
    const std::string text = run.out.substr(paragraph, run.out.find("\n\n", paragraph) - paragraph);
    for (const template_token_entry& entry : template_token_table) {
        const std::string token = std::string("{") + entry.name + "}";
        const size_t at = text.find(token);
        EXPECT_NE(at, std::string::npos) << token;
        EXPECT_EQ(text.find(token, at + 1), std::string::npos) << token << " appears twice";
    }
    size_t start = 0;
    while (start < run.out.size()) {
        const size_t end = run.out.find('\n', start);
        EXPECT_LT(end - start, 80u) << run.out.substr(start, end - start);
        start = end + 1;
    }
}

}  // namespace
