// The harness that every Windows-side test relies on, checked without the
// launcher: probe_host.exe runs probe.dll's run_code directly.
#include <gtest/gtest.h>

#include "tests/win/support/support.h"

namespace {

std::wstring probe_host()
{
    return voskar_fixture_path(L"probe_host.exe");
}

env_changes probe_env_changes(const std::wstring& report = {})
{
    env_changes env{env_set(L"PROBE_HOST_DLL", voskar_fixture_path(L"probe.dll"))};
    if (!report.empty()) env.push_back(env_set(L"PROBE_REPORT", report));
    return env;
}

process_result run_probe(const std::vector<std::wstring>& args, env_changes env, const run_options& options = {})
{
    std::vector<std::wstring> argv{probe_host()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(probe_host(), build_command_line(argv), env, {}, options);
}

}  // namespace

TEST(Harness, ExitCodeKeepsAll32Bits)
{
    const struct {
        const wchar_t* text;
        DWORD expected;
    } cases[] = {{L"0", 0}, {L"7", 7}, {L"256", 256}, {L"0xC0000005", 0xC0000005u}, {L"0xFFFFFFFF", 0xFFFFFFFFu}};
    for (const auto& c : cases) {
        env_changes env = probe_env_changes();
        env.push_back(env_set(L"PROBE_EXIT", c.text));
        EXPECT_EQ(run_probe({}, env).exit_code, c.expected) << to_utf8(c.text);
    }
}

TEST(Harness, ReportCarriesArgumentsAndEnvironmentExactly)
{
    std::wstring dir = make_test_dir(L"harness-report");
    std::wstring report_path = dir + L"\\report.txt";
    const std::vector<std::wstring> args = {
        L"plain",
        L"with space",
        L"",
        L"quote\"inside",
        L"trailing\\",
        L"back\\\\slash\\\"q",
        L"line\nfeed\ttab\rcr",
        L"\u00e9\u4e2d\U0001F600",
    };
    env_changes env = probe_env_changes(report_path);
    env.push_back(env_set(L"VOSKAR_ONEFILE_DIRECTORY", L"C:\\x\ny"));
    env.push_back(env_set(L"VOSKAR_ONEFILE_PARENT", L""));
    env.push_back(env_remove(L"VOSKAR_ONEFILE_START"));
    env.push_back(env_set(L"VOSKAR_EXTRA", L"1"));

    process_result r = run_process(probe_host(), build_command_line([&] {
                                       std::vector<std::wstring> argv{probe_host()};
                                       argv.insert(argv.end(), args.begin(), args.end());
                                       return argv;
                                   }()),
                                   env, dir);
    ASSERT_EQ(r.exit_code, 0u);

    probe_report report = read_probe_report(report_path);
    ASSERT_EQ(report.argc, (int)args.size() + 1);
    for (size_t i = 0; i < args.size(); ++i) EXPECT_EQ(report.argv[i + 1], args[i]) << "argument " << i + 1;
    EXPECT_TRUE(report.argv_terminated);
    EXPECT_EQ(report.dll_path, voskar_fixture_path(L"probe.dll"));
    EXPECT_EQ(_wcsicmp(report.current_directory.c_str(), dir.c_str()), 0) << to_utf8(report.current_directory);
    EXPECT_EQ(probe_env(report, L"VOSKAR_ONEFILE_DIRECTORY"), std::optional<std::wstring>(L"C:\\x\ny"));
    EXPECT_EQ(probe_env(report, L"VOSKAR_ONEFILE_PARENT"), std::optional<std::wstring>(L""));
    ASSERT_EQ(report.env.count(L"VOSKAR_ONEFILE_START"), 1u);
    EXPECT_EQ(probe_env(report, L"VOSKAR_ONEFILE_START"), std::nullopt);
    EXPECT_EQ(probe_env(report, L"VOSKAR_EXTRA"), std::optional<std::wstring>(L"1"));
}

TEST(Harness, LargeOutputOnBothChannelsAndStdinDoNotDeadlock)
{
    const size_t repeat = 1 << 16;  // 64 Ki copies of 32 bytes: 2 MiB on stdout
    std::string input(3 << 20, 'i');
    env_changes env = probe_env_changes();
    env.push_back(env_set(L"PROBE_STDOUT", L"0123456789abcdef0123456789abcdef"));
    env.push_back(env_set(L"PROBE_STDOUT_REPEAT", std::to_wstring(repeat)));
    env.push_back(env_set(L"PROBE_STDERR", L"to stderr \u00e9"));
    env.push_back(env_set(L"PROBE_ECHO_STDIN", L"1"));
    run_options options;
    options.stdin_data = input;

    process_result r = run_probe({}, env, options);
    ASSERT_EQ(r.exit_code, 0u);
    ASSERT_EQ(r.out.size(), repeat * 32 + input.size());
    EXPECT_EQ(r.out.compare(0, 32, "0123456789abcdef0123456789abcdef"), 0);
    EXPECT_EQ(r.out.substr(repeat * 32), input);
    EXPECT_EQ(r.err, "to stderr \xc3\xa9");
}

TEST(Harness, NoStandardHandles)
{
    env_changes env = probe_env_changes();
    env.push_back(env_set(L"PROBE_STDOUT", L"lost"));
    env.push_back(env_set(L"PROBE_EXIT", L"5"));
    run_options options;
    options.handles = std_handles::none;
    process_result r = run_probe({}, env, options);
    EXPECT_EQ(r.exit_code, 5u);
    EXPECT_EQ(r.out, "");
}

TEST(Harness, StartedProcessCanBeWatchedAndEnded)
{
    std::wstring dir = make_test_dir(L"harness-running");
    std::wstring ready = dir + L"\\ready";
    env_changes env = probe_env_changes();
    env.push_back(env_set(L"PROBE_READY", ready));
    env.push_back(env_set(L"PROBE_SLEEP_MS", L"600000"));

    running_process child = start_process(probe_host(), build_command_line({probe_host()}), env);
    ASSERT_TRUE(wait_for_path(ready));
    EXPECT_EQ(WaitForSingleObject(child.process, 0), (DWORD)WAIT_TIMEOUT);
    kill_process_tree(child);
    EXPECT_EQ(wait_process(child).exit_code, 1u);
}

TEST(Harness, TreeHelpers)
{
    std::wstring dir = make_test_dir(L"harness-tree");
    EXPECT_TRUE(list_tree(dir).empty());
    make_directories(dir + L"\\a\\b");
    make_directories(dir + L"\\c");
    write_file_bytes(dir + L"\\a\\b\\f.bin", std::string("x\0y", 3));
    write_file_bytes(dir + L"\\top.txt", "");
    SetFileAttributesW((dir + L"\\top.txt").c_str(), FILE_ATTRIBUTE_READONLY);

    std::vector<std::wstring> expected = {L"a\\", L"a\\b\\", L"a\\b\\f.bin", L"c\\", L"top.txt"};
    EXPECT_EQ(list_tree(dir), expected);
    EXPECT_EQ(read_file_bytes(dir + L"\\a\\b\\f.bin"), std::string("x\0y", 3));

    EXPECT_EQ(make_test_dir(L"harness-tree"), dir);
    EXPECT_TRUE(list_tree(dir).empty());
    write_file_bytes(dir + L"\\again", "1");
    remove_tree(dir);
    EXPECT_FALSE(path_exists(dir));
    EXPECT_THROW(list_tree(dir), std::runtime_error);
}
