// voskar/app.h through packed executables: the dll_path functions, the
// narrow-main adapter, the data file and environment helpers, and the
// phrasebook sample that uses them.
#include <gtest/gtest.h>

#include <map>

#include "tests/win/support/support.h"

namespace {

// "name=value" lines of a probe's output (text-mode stdio: CRLF line ends).
std::map<std::string, std::string> fields_of(const std::string& out)
{
    std::map<std::string, std::string> fields;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t equals = line.find('=');
        if (equals != std::string::npos) fields[line.substr(0, equals)] = line.substr(equals + 1);
        start = end + 1;
    }
    return fields;
}

std::string hex_of(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) {
        text.push_back(digits[c >> 4]);
        text.push_back(digits[c & 15]);
    }
    return text;
}

// A TEMP with letters outside ASCII: every extraction path then has them,
// which narrow fopen could not open.
std::wstring non_ascii_temp(const std::wstring& name)
{
    return make_test_dir(name + L"_d\u00e9j\u00e0");
}

TEST(AppHeader, DllPathFunctionsFindThePackedFiles)
{
    std::wstring exe = voskar_fixture_path(L"header_dll_path_probe.exe");
    std::wstring temp = non_ascii_temp(L"app_header_dll_path");
    process_result r = run_process(exe, build_command_line({exe}), temp_env(temp));
    ASSERT_EQ(r.exit_code, 0u) << r.err;
    std::map<std::string, std::string> f = fields_of(r.out);

    std::wstring dll_path = from_utf8(f["dll_path"]);
    std::wstring suffix = L"\\app_dll_path_probe.dll";
    ASSERT_GT(dll_path.size(), suffix.size()) << r.out;
    ASSERT_EQ(dll_path.substr(dll_path.size() - suffix.size()), suffix);
    std::wstring directory = dll_path.substr(0, dll_path.size() - suffix.size());
    EXPECT_EQ(from_utf8(f["directory"]), directory);
    EXPECT_EQ(f["directory_length"], std::to_string(directory.size()));
    EXPECT_EQ(_wcsnicmp(directory.c_str(), full_path(temp).c_str(), full_path(temp).size()), 0)
        << "below TEMP: " << f["directory"];
    EXPECT_EQ(from_utf8(f["data_path"]), directory + L"\\data\\sub\\file.txt") << "\"/\" becomes \"\\\"";
    EXPECT_EQ(f["data_length"], std::to_string(directory.size() + 18));
    EXPECT_EQ(f["own_module"], f["dll_path"]);
    EXPECT_EQ(f["directory_short"], "0");
    EXPECT_EQ(f["directory_short_text"], "");
    EXPECT_EQ(f["directory_exact"], std::to_string(directory.size()));
    EXPECT_EQ(f["data_short"], "0");
    EXPECT_EQ(f["data_exact"], std::to_string(directory.size() + 6));
    EXPECT_EQ(f["no_backslash"], "0");
    EXPECT_EQ(f["content"], "packed data");
    EXPECT_EQ(list_tree(temp), std::vector<std::wstring>{}) << "extraction directory removed";
}

TEST(AppHeader, NarrowMainGetsUtf8ArgumentsAndFindsItsData)
{
    std::wstring exe = voskar_fixture_path(L"header_narrow_main.exe");
    std::wstring temp = non_ascii_temp(L"app_header_narrow");
    std::vector<std::wstring> args = {exe, L"plain", L"caf\u00e9", L"\U0001F600 smile", L"", L"two words"};
    process_result r = run_process(exe, build_command_line(args), temp_env(temp));
    ASSERT_EQ(r.exit_code, 0u) << r.err;
    std::map<std::string, std::string> f = fields_of(r.out);
    EXPECT_EQ(f["argc"], "6");
    for (size_t i = 1; i < args.size(); ++i)
        EXPECT_EQ(f["argv[" + std::to_string(i) + "]"], hex_of(to_utf8(args[i]))) << i;
    std::string argv0 = to_utf8(full_path(exe));
    EXPECT_EQ(f["argv[0]"].size(), hex_of(argv0).size()) << "argv[0] is the full path: " << r.out;
    EXPECT_EQ(f["argv[argc]"], "NULL");

    std::string data_path = f["data_path"];
    EXPECT_NE(data_path.find("\\data\\sub\\file.txt"), std::string::npos) << data_path;
    EXPECT_NE(data_path.find(to_utf8(L"_d\u00e9j\u00e0-")), std::string::npos) << "below TEMP: " << data_path;
    EXPECT_EQ(f["content"], "packed data") << "opened below a non-ASCII directory";
    EXPECT_EQ(f["missing"], "NULL");
    EXPECT_EQ(f["getenv"], "not seen") << "the C runtime's copy misses values set later";
    EXPECT_EQ(f["getenv_utf8"], to_utf8(L"caf\u00e9"));
    EXPECT_EQ(f["getenv_launcher"], "seen") << "set before the nested instance started";
    EXPECT_EQ(f["unset"], "NULL");
    EXPECT_EQ(list_tree(temp), std::vector<std::wstring>{});
}

TEST(AppHeader, MainsResultAndExitBecomeTheStatus)
{
    std::wstring exe = voskar_fixture_path(L"header_narrow_main.exe");
    std::wstring temp = make_test_dir(L"app_header_status");
    process_result returned = run_process(exe, build_command_line({exe, L"exit", L"0xC0000135"}), temp_env(temp));
    EXPECT_EQ(returned.exit_code, 0xC0000135u) << "all 32 bits of main's result";
    process_result exited = run_process(exe, build_command_line({exe, L"call-exit", L"7"}), temp_env(temp));
    EXPECT_EQ(exited.exit_code, 7u);
    EXPECT_NE(exited.out.find("calling exit\r\n"), std::string::npos) << "exit flushes: " << exited.out;
    EXPECT_EQ(list_tree(temp), std::vector<std::wstring>{}) << "exit inside main still leaves nothing";
}

TEST(AppHeader, CxxProgramsUseTheSameLine)
{
    std::wstring exe = voskar_fixture_path(L"header_narrow_main_cpp.exe");
    std::wstring temp = make_test_dir(L"app_header_cpp");
    process_result r = run_process(exe, build_command_line({exe, L"caf\u00e9"}), temp_env(temp));
    ASSERT_EQ(r.exit_code, 0u) << r.err;
    std::map<std::string, std::string> f = fields_of(r.out);
    EXPECT_EQ(f["argv[1]"], hex_of(to_utf8(L"caf\u00e9")));
    EXPECT_EQ(f["content"], "packed data");
    EXPECT_EQ(list_tree(temp), std::vector<std::wstring>{});
}

TEST(AppHeader, Argv0AsTypedWhenAsked)
{
    std::wstring temp = make_test_dir(L"app_header_argv0");
    std::wstring typed = L"my t\u00f6\u00f6l";
    std::wstring as_typed = voskar_fixture_path(L"header_narrow_main_argv0.exe");
    process_result r = run_process(as_typed, build_command_line({typed, L"x"}), temp_env(temp));
    ASSERT_EQ(r.exit_code, 0u) << r.err;
    EXPECT_EQ(fields_of(r.out)["argv[0]"], hex_of(to_utf8(typed)));

    std::wstring plain = voskar_fixture_path(L"header_narrow_main.exe");
    process_result p = run_process(plain, build_command_line({typed, L"x"}), temp_env(temp));
    ASSERT_EQ(p.exit_code, 0u) << p.err;
    EXPECT_NE(fields_of(p.out)["argv[0]"], hex_of(to_utf8(typed))) << "without the flag, the full path";
    EXPECT_EQ(list_tree(temp), std::vector<std::wstring>{});
}

TEST(Phrasebook, LooksUpWordsInItsBookAndInAFileOfTheUser)
{
    std::wstring exe = voskar_fixture_path(L"app_phrasebook.exe");
    std::wstring temp = non_ascii_temp(L"app_phrasebook_temp");
    std::wstring work = make_test_dir(L"app_phrasebook_work");
    // The user's file, named relative to the current directory the user is in.
    make_directories(work + L"\\mine");
    write_file_bytes(work + L"\\mine\\extra.txt", "world\tmonde\n");
    process_result r = run_process(
        exe, build_command_line({L"phrasebook", L"-f", L"mine\\extra.txt", L"world", L"\u00e9t\u00e9", L"nope"}),
        temp_env(temp), work);
    EXPECT_EQ(r.exit_code, 1u) << "one word is unknown";
    // Text-mode streams of the C runtime: CRLF line ends.
    EXPECT_EQ(r.out, to_utf8(L"world = monde\r\n\u00e9t\u00e9 = summer\r\n"));
    EXPECT_EQ(r.err, "nope: not in the phrase book\r\n");

    run_options input;
    input.stdin_data = "hello\nthank you\n";
    process_result piped = run_process(exe, build_command_line({L"phrasebook"}), temp_env(temp), work, input);
    EXPECT_EQ(piped.exit_code, 0u) << piped.err;
    EXPECT_EQ(piped.out, "hello = bonjour\r\nthank you = merci\r\n");

    process_result missing =
        run_process(exe, build_command_line({L"pb", L"-f", L"none.txt", L"x"}), temp_env(temp), work);
    EXPECT_EQ(missing.exit_code, 2u);
    EXPECT_EQ(missing.err, "pb: cannot read none.txt\r\n") << "argv[0] as typed";

    EXPECT_EQ(list_tree(temp), std::vector<std::wstring>{});
    EXPECT_EQ(list_tree(work), (std::vector<std::wstring>{L"mine\\", L"mine\\extra.txt"}));
}

// A ported program's own fopen calls, with the names the user gives: packed
// through VOSKAR_MAIN the program runs with UTF-8 as its ANSI code page, so
// the UTF-8 argv names the files the user meant, for reading and for
// creating, also names outside any one ANSI code page.
TEST(AppHeaderCodePage, NarrowFopenOpensAndCreatesTheNamesTheUserGave)
{
    std::wstring exe = voskar_fixture_path(L"header_narrow_files.exe");
    std::wstring temp = make_test_dir(L"app_code_page_temp");
    std::wstring work = make_test_dir(L"app_code_page_work");
    write_file_bytes(work + L"\\donn\u00e9es-\u00e9t\u00e9.tar", "tar bytes");
    write_file_bytes(work + L"\\\u03ba\u03b5\u03af\u03bc\u03b5\u03bd\u03bf.txt", "greek");
    struct copy_case {
        const wchar_t* from;
        const wchar_t* to;
        const char* content;
    } cases[] = {
        {L"donn\u00e9es-\u00e9t\u00e9.tar", L"sortie-\u00fc.lz4", "tar bytes"},
        {L"\u03ba\u03b5\u03af\u03bc\u03b5\u03bd\u03bf.txt", L"\u51fa\u529b.txt", "greek"},
    };
    for (const copy_case& c : cases) {
        process_result r =
            run_process(exe, build_command_line({L"tool", L"copy", c.from, c.to}), temp_env(temp), work);
        EXPECT_EQ(r.exit_code, 0u) << r.err;
        EXPECT_EQ(r.out, "acp=65001\r\ncopied\r\n");
        EXPECT_EQ(read_file_bytes(work + L"\\" + c.to), c.content);
    }
    EXPECT_EQ(list_tree(work),
              (std::vector<std::wstring>{L"donn\u00e9es-\u00e9t\u00e9.tar", L"sortie-\u00fc.lz4",
                                         L"\u03ba\u03b5\u03af\u03bc\u03b5\u03bd\u03bf.txt", L"\u51fa\u529b.txt"}))
        << "no file under a name in another code page";
    EXPECT_EQ(list_tree(temp), std::vector<std::wstring>{});
}

// The same program packed with --no-utf8-code-page: fopen reads the UTF-8
// bytes of argv in the system's ANSI code page and misses the file (what a
// packed ported program did before the code page was part of its manifest).
TEST(AppHeaderCodePage, WithTheSystemCodePageNarrowFopenMissesNonAsciiNames)
{
    std::wstring exe = voskar_fixture_path(L"header_narrow_files_ansi.exe");
    std::wstring temp = make_test_dir(L"app_code_page_ansi_temp");
    std::wstring work = make_test_dir(L"app_code_page_ansi_work");
    write_file_bytes(work + L"\\donn\u00e9es.tar", "tar bytes");
    process_result r = run_process(exe, build_command_line({L"tool", L"copy", L"donn\u00e9es.tar", L"out.tar"}),
                                   temp_env(temp), work);
    if (r.out.rfind("acp=65001", 0) == 0) GTEST_SKIP() << "this system's ANSI code page is UTF-8 already";
    EXPECT_EQ(r.exit_code, 1u) << r.out;
    EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;
    EXPECT_EQ(list_tree(work), std::vector<std::wstring>{L"donn\u00e9es.tar"});
}

// The README's sample prints every argument as given, also letters outside
// ASCII and outside any one code page, as UTF-8 to a pipe.
TEST(AppHeader, TheReadmeSamplePrintsWhatItIsGiven)
{
    std::wstring exe = voskar_fixture_path(L"header_readme_main.exe");
    std::wstring temp = make_test_dir(L"app_header_readme");
    process_result r =
        run_process(exe,
                    build_command_line(
                        {exe, L"Gr\u00fc\u00dfe", L"\u03ba\u03b5\u03af\u03bc\u03b5\u03bd\u03bf \u51fa\u529b", L""}),
                    temp_env(temp));
    ASSERT_EQ(r.exit_code, 0u) << r.err;
    EXPECT_EQ(r.out.rfind("argument 0: ", 0), 0u) << r.out;
    const std::string given = "\nargument 1: " + to_utf8(L"Gr\u00fc\u00dfe") +
                              "\nargument 2: " + to_utf8(L"\u03ba\u03b5\u03af\u03bc\u03b5\u03bd\u03bf \u51fa\u529b") +
                              "\nargument 3: \nunpacked at ";
    EXPECT_NE(r.out.find(given), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(list_tree(temp), std::vector<std::wstring>{});
}

// A ported program that relies on the ANSI code page: with VOSKAR_ARGV_ANSI
// and --no-utf8-code-page it gets the bytes its plain build would get, here
// in cp1252 (a character cp1252 lacks comes as its nearest letter); argument
// 0 as typed is converted the same way. Without --no-utf8-code-page that
// code page is UTF-8, and so are the arguments.
TEST(AppHeaderCodePage, AnsiArgumentsComeInTheProgramsCodePage)
{
    std::wstring temp = make_test_dir(L"app_header_ansi");
    const std::vector<std::wstring> args = {L"t\u00f6\u00f6l", L"Gr\u00fc\u00dfe", L"\u20ac5", L"\u0101", L"plain"};
    process_result system = run_process(voskar_fixture_path(L"header_narrow_main_ansi_system.exe"),
                                        build_command_line(args), temp_env(temp));
    ASSERT_EQ(system.exit_code, 0u) << system.err;
    std::map<std::string, std::string> f = fields_of(system.out);
    if (f["acp"] != "1252") GTEST_SKIP() << "this system's ANSI code page is " << f["acp"] << ", not 1252";
    EXPECT_EQ(f["argc"], "5");
    EXPECT_EQ(f["argv[0]"], "74f6f66c");
    EXPECT_EQ(f["argv[1]"], "4772fcdf65");
    EXPECT_EQ(f["argv[2]"], "8035");
    EXPECT_EQ(f["argv[3]"], "61") << "a with macron: its nearest cp1252 letter";
    EXPECT_EQ(f["argv[4]"], hex_of("plain"));
    EXPECT_EQ(f["content"], "packed data");

    process_result utf8 =
        run_process(voskar_fixture_path(L"header_narrow_main_ansi.exe"), build_command_line(args), temp_env(temp));
    ASSERT_EQ(utf8.exit_code, 0u) << utf8.err;
    std::map<std::string, std::string> u = fields_of(utf8.out);
    EXPECT_EQ(u["acp"], "65001");
    for (size_t i = 0; i < args.size(); ++i)
        EXPECT_EQ(u["argv[" + std::to_string(i) + "]"], hex_of(to_utf8(args[i]))) << i;
    EXPECT_EQ(list_tree(temp), std::vector<std::wstring>{});
}

}  // namespace
