// Packed executables made by the voskar-pack program with the runtime kit:
// what the linker put where, and what is left beside the output.
#include <gtest/gtest.h>

#include <stdint.h>
#include <sys/stat.h>

#include "pack_test_support.h"
#include "pe_builder.h"
#include "packer/payload_writer.h"
#include "packer/record_collection.h"

namespace {

uint32_t u32_at(const std::string& bytes, size_t offset)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | (unsigned char)bytes[offset + i];
    return value;
}

uint64_t u64_at(const std::string& bytes, size_t offset)
{
    return u32_at(bytes, offset) | (uint64_t)u32_at(bytes, offset + 4) << 32;
}

// Fields of the PE headers that the packer sets.
struct pe_facts {
    bool valid;
    uint32_t time_stamp;
    uint16_t subsystem;
    uint64_t stack_reserve;
};

pe_facts read_pe(const std::string& exe)
{
    pe_facts facts{false, 0, 0, 0};
    if (exe.size() < 0x200 || exe.compare(0, 2, "MZ") != 0)
        return facts;
    size_t pe = u32_at(exe, 0x3C);
    if (pe + 0x80 > exe.size() || exe.compare(pe, 4, std::string("PE\0\0", 4)) != 0)
        return facts;
    size_t optional = pe + 24;
    if ((u32_at(exe, optional) & 0xFFFF) != 0x20B)  // PE32+
        return facts;
    facts.valid = true;
    facts.time_stamp = u32_at(exe, pe + 8);
    facts.subsystem = (uint16_t)(u32_at(exe, optional + 68) & 0xFFFF);
    facts.stack_reserve = u64_at(exe, optional + 72);
    return facts;
}

void make_app(const scratch_dir& dir)
{
    write_file(dir / "app.dll", valid_main_dll());
    write_file(dir / "tree/data/greeting.txt", "hello\n");
    write_file(dir / "tree/empty", "");
    mkdir((dir / "out").c_str(), 0755);
}

TEST(PackedExecutable, HoldsTheContainerAndTheBuildStrings)
{
    scratch_dir dir;
    make_app(dir);
    // The program finds its kit beside itself (../lib/voskar).
    tool_run run = run_program({"-o", dir / "out/app.exe", "--level", "3", dir / "app.dll", dir / "tree"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "") << "no progress line when standard error is no terminal";
    EXPECT_EQ(list_dir(dir / "out"), std::vector<std::string>{"app.exe"}) << "no work files left";

    std::string exe = read_file(dir / "out/app.exe");
    pe_facts pe = read_pe(exe);
    ASSERT_TRUE(pe.valid);
    EXPECT_EQ(pe.subsystem, 2) << "GUI subsystem";
    EXPECT_EQ(pe.stack_reserve, 0x968000u);
    EXPECT_EQ(pe.time_stamp, 0u);

    write_payload_container(dir / "expected.bin", collect_records(dir / "app.dll", {dir / "tree"}),
                            compression_settings{3, 1});
    EXPECT_TRUE(container_in_executable(exe) == read_file(dir / "expected.bin"));

    for (const std::u16string& text :
         {std::u16string(u"{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}"), std::u16string(u"1.0.0.0-1.0.0.0")})
        EXPECT_NE(exe.find(wide_bytes(text)), std::string::npos);
}

TEST(PackedExecutable, SameInputsGiveByteIdenticalExecutables)
{
    // Two copies of the inputs, packed from different places into different
    // places, with different worker counts.
    scratch_dir first, second;
    make_app(first);
    make_app(second);
    std::vector<std::string> options = {"--product", "Same", "--icon", std::string(VOSKAR_SHARE_DIR) + "/icons/icon-48.png"};
    std::vector<std::string> a = {"-o", first / "out/app.exe", "-j", "1"};
    std::vector<std::string> b = {"-o", second / "out/app.exe", "-j", "3"};
    a.insert(a.end(), options.begin(), options.end());
    b.insert(b.end(), options.begin(), options.end());
    a.insert(a.end(), {first / "app.dll", first / "tree"});
    b.insert(b.end(), {second / "app.dll", second / "tree"});
    tool_run run_a = run_program(a);
    tool_run run_b = run_program(b);
    ASSERT_EQ(run_a.status, 0) << run_a.err;
    ASSERT_EQ(run_b.status, 0) << run_b.err;
    std::string exe = read_file(first / "out/app.exe");
    EXPECT_TRUE(exe == read_file(second / "out/app.exe")) << "the two packs differ";
    EXPECT_EQ(exe.find(first.path), std::string::npos) << "no build path inside";
}

TEST(PackedExecutable, ConsoleOptionGivesTheConsoleSubsystem)
{
    scratch_dir dir;
    make_app(dir);
    tool_run run = run_program({"-o", dir / "out/app.exe", "--console", "--level", "1", dir / "app.dll"});
    ASSERT_EQ(run.status, 0) << run.err;
    pe_facts pe = read_pe(read_file(dir / "out/app.exe"));
    ASSERT_TRUE(pe.valid);
    EXPECT_EQ(pe.subsystem, 3) << "console subsystem";
    EXPECT_EQ(pe.stack_reserve, 0x968000u);
}

TEST(PackedExecutable, TemplateWithoutPerRunTokenIsPackedWithAWarning)
{
    scratch_dir dir;
    make_app(dir);
    tool_run run = run_program(
        {"-o", dir / "out/app.exe", "--template", "{CACHE_DIR}\\{product}-{VERSION}", "--level", "1", dir / "app.dll"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one warning line: " << run.err;
    EXPECT_NE(run.err.find("warning: template"), std::string::npos) << run.err;
    EXPECT_NE(read_file(dir / "out/app.exe").find(wide_bytes(u"{CACHE_DIR}\\{product}-{VERSION}")), std::string::npos);
}

TEST(PackedExecutable, ProgressLineOnlyOnATerminal)
{
    scratch_dir dir;
    make_app(dir);
    std::vector<std::string> args = {"-o", dir / "out/app.exe", "--level", "1", dir / "app.dll", dir / "tree"};
    tool_run shown = run_program_on_terminal(args);
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.err.find("packing"), std::string::npos) << shown.err;
    EXPECT_NE(shown.err.find("packed 3 files"), std::string::npos) << shown.err;

    args.insert(args.begin(), "--quiet");
    tool_run quiet = run_program_on_terminal(args);
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
}

TEST(PackedExecutable, RawPayloadIsLinkedUnchangedWithItsSize)
{
    scratch_dir dir;
    std::string raw = "ZQX damaged on purpose";
    for (int i = 0; i < 300; ++i)
        raw.push_back((char)(i * 7));
    write_file(dir / "raw.bin", raw);
    tool_run run = run_program({"-o", dir / "raw.exe", "--raw-payload", dir / "raw.bin"});
    ASSERT_EQ(run.status, 0) << run.err;

    std::string exe = read_file(dir / "raw.exe");
    size_t at = exe.find(raw);
    ASSERT_NE(at, std::string::npos);
    size_t size_field = (at + raw.size() + 7) / 8 * 8;
    EXPECT_EQ(u64_at(exe, size_field), raw.size()) << "payload_size follows payload_data";
}

}  // namespace
