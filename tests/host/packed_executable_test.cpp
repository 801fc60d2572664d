// Packed executables made by the voskar-pack program from the launcher
// images of the runtime kit: what ends up where, read back both directly and
// with an independent reader, and what is left beside the output.
#include <gtest/gtest.h>

#include <stdint.h>
#include <sys/stat.h>

#include "pack_test_support.h"
#include "packer/inputs/record_collection.h"
#include "packer/payload/payload_writer.h"
#include "pe_builder.h"

namespace {

uint32_t u32_at(const std::string& bytes, size_t offset)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | (unsigned char)bytes[offset + i];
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
    if (exe.size() < 0x200 || exe.compare(0, 2, "MZ") != 0) return facts;
    size_t pe = u32_at(exe, 0x3C);
    if (pe + 0x80 > exe.size() || exe.compare(pe, 4, std::string("PE\0\0", 4)) != 0) return facts;
    size_t optional = pe + 24;
    if ((u32_at(exe, optional) & 0xFFFF) != 0x20B)  // PE32+
        return facts;
    facts.valid = true;
    facts.time_stamp = u32_at(exe, pe + 8);
    facts.subsystem = (uint16_t)(u32_at(exe, optional + 68) & 0xFFFF);
    facts.stack_reserve = u64_at(exe, optional + 72);
    return facts;
}

// Fails the calling test unless the independent reader finds nothing wrong.
read_back_facts checked_read_back(const std::string& exe)
{
    read_back_facts facts = read_back(exe);
    for (const std::string& problem : facts.problems) ADD_FAILURE() << exe << ": " << problem;
    return facts;
}

// The bytes that the reader's "offset:size" value names.
std::string bytes_named(const std::string& exe, const std::string& place)
{
    size_t colon = place.find(':');
    if (colon == std::string::npos) return "(nothing at " + place + ")";
    size_t offset = std::stoul(place.substr(0, colon));
    size_t size = std::stoul(place.substr(colon + 1));
    return offset + size <= exe.size() ? exe.substr(offset, size) : "(outside the file)";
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
    std::string expected = read_file(dir / "expected.bin");
    EXPECT_TRUE(container_in_executable(exe) == expected);

    for (const std::u16string& text :
         {std::u16string(u"{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}"), std::u16string(u"1.0.0.0-1.0.0.0")})
        EXPECT_NE(exe.find(wide_bytes(text)), std::string::npos);

    read_back_facts facts = checked_read_back(dir / "out/app.exe");
    EXPECT_EQ(facts["subsystem"], "2");
    EXPECT_EQ(facts["value.payload_size"], std::to_string(expected.size()));
    EXPECT_EQ(facts["value.extraction_template"], "{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}");
    EXPECT_EQ(facts["value.product_name"], "app");
    EXPECT_EQ(facts["value.version_string"], "1.0.0.0-1.0.0.0");
    EXPECT_TRUE(bytes_named(exe, facts["payload_offset"] + ":" + std::to_string(expected.size())) == expected)
        << "the container starts the payload section";
    EXPECT_EQ(std::stoul(facts["payload_offset"]) % 4096, 0u) << "page-aligned in the file";
    EXPECT_EQ(facts["file_alignment"], "4096") << "the image is mapped, not copied";
}

TEST(PackedExecutable, ResourcesAndBuildValuesReadBackWithAnIndependentReader)
{
    scratch_dir dir;
    make_app(dir);
    // Text that needs more than ASCII, quotes and backslashes; an executable
    // name without ".exe".
    tool_run run = run_program({"-o", dir / "out/Tool", "--product", "Gr\u00fc\u00df \"Q\" a\\b \u6f22",
                                "--product-version", "3.1.4-rc1", "--file-version", "2.7.1.8", "--template",
                                "{CACHE_DIR}\\\u00e9t\u00e9_{PID}", "--level", "1", dir / "app.dll"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string exe = read_file(dir / "out/Tool");
    read_back_facts facts = checked_read_back(dir / "out/Tool");

    const char* product = "Gr\u00fc\u00df \"Q\" a\\b \u6f22";
    EXPECT_EQ(facts["version.ProductName"], product);
    EXPECT_EQ(facts["version.FileDescription"], product);
    EXPECT_EQ(facts["version.ProductVersion"], "3.1.4-rc1");
    EXPECT_EQ(facts["version.FileVersion"], "2.7.1.8");
    EXPECT_EQ(facts["version.InternalName"], "Tool");
    EXPECT_EQ(facts["version.OriginalFilename"], "Tool");
    EXPECT_EQ(facts["version_language"], "040904b0");
    EXPECT_EQ(facts["fixed.ProductVersion"], "3.1.4.0");
    EXPECT_EQ(facts["fixed.FileVersion"], "2.7.1.8");
    EXPECT_EQ(facts["value.product_name"], product);
    EXPECT_EQ(facts["value.version_string"], "3.1.4-rc1-2.7.1.8");
    EXPECT_EQ(facts["value.extraction_template"], "{CACHE_DIR}\\\u00e9t\u00e9_{PID}");

    EXPECT_EQ(facts["icon_group"], "16x16:1 24x24:2 32x32:3 48x48:4 64x64:5 256x256:6");
    std::string share = VOSKAR_SHARE_DIR;
    EXPECT_TRUE(bytes_named(exe, facts["resource.3.1.1033"]) == read_file(share + "/icons/icon-16.png"));
    EXPECT_TRUE(bytes_named(exe, facts["resource.3.6.1033"]) == read_file(share + "/icons/icon-256.png"));
    // The manifest names the product, in the characters an identity may hold.
    EXPECT_EQ(facts["manifest.identity"], "Gr____Q__a_b__ 3.1.4.0");
    EXPECT_EQ(facts["manifest.requestedExecutionLevel"], "asInvoker");
    EXPECT_EQ(facts["manifest.longPathAware"], "true");
    EXPECT_EQ(facts["manifest.activeCodePage"], "(missing)") << "a wide run_code keeps the system's code page";
}

TEST(PackedExecutable, EmptyAndOddSizedRawPayloadsKeepTheHeadersRight)
{
    // The checksum pairs bytes across the end of the payload; the section
    // of an empty payload still has a byte.
    for (size_t size : {0, 1, 4095, 4096, 4097}) {
        scratch_dir dir;
        write_file(dir / "raw.bin", std::string(size, 'x'));
        tool_run run = run_program({"-o", dir / "raw.exe", "--raw-payload", dir / "raw.bin"});
        ASSERT_EQ(run.status, 0) << run.err;
        read_back_facts facts = checked_read_back(dir / "raw.exe");
        EXPECT_EQ(facts["value.payload_size"], std::to_string(size));
    }
}

TEST(PackedExecutable, SameInputsGiveByteIdenticalExecutables)
{
    // Two copies of the inputs, packed from different places into different
    // places, with different worker counts.
    scratch_dir first, second;
    make_app(first);
    make_app(second);
    std::vector<std::string> options = {"--product", "Same", "--icon",
                                        std::string(VOSKAR_SHARE_DIR) + "/icons/icon-48.png"};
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
    checked_read_back(first / "out/app.exe");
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
    EXPECT_EQ(checked_read_back(dir / "out/app.exe")["subsystem"], "3");
}

TEST(PackedExecutable, PackingListingAndExtractingStartNoOtherProgram)
{
    // The guard ends any process that starts a program: first shown on a
    // shell, then preloaded into voskar-pack for each command.
    const std::string guard = std::string("LD_PRELOAD=") + VOSKAR_PROGRAM_START_GUARD;
    tool_run shell = run_command("/usr/bin/env", {guard, "/bin/sh", "-c", "/bin/true; /bin/true"});
    EXPECT_EQ(shell.status, 97) << shell.err;
    EXPECT_NE(shell.err.find("program start refused"), std::string::npos) << shell.err;

    scratch_dir dir;
    make_app(dir);
    const std::vector<std::vector<std::string>> commands = {
        {"-o", dir / "out/app.exe", "--console", "--product", "Guarded", dir / "app.dll", dir / "tree"},
        {"-o", dir / "out/raw.exe", "--raw-payload", dir / "tree/data/greeting.txt"},
        {"list", dir / "out/app.exe"},
        {"extract", dir / "out/app.exe", dir / "files"},
    };
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command[0]);
        std::vector<std::string> args = {guard, VOSKAR_PACK_PATH};
        args.insert(args.end(), command.begin(), command.end());
        tool_run run = run_command("/usr/bin/env", args);
        EXPECT_EQ(run.status, 0) << run.err;
    }
    EXPECT_EQ(read_file(dir / "files/data/greeting.txt"), "hello\n");
}

TEST(PackedExecutable, TemplateWithoutPerRunTokenIsPackedWithAWarning)
{
    scratch_dir dir;
    make_app(dir);
    tool_run run = run_program({"-o", dir / "out/app.exe", "--template", "{CACHE_DIR}\\{product}-{VERSION}",
                                "--level", "1", dir / "app.dll"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one warning line: " << run.err;
    EXPECT_NE(run.err.find("warning: template"), std::string::npos) << run.err;
    EXPECT_NE(read_file(dir / "out/app.exe").find(wide_bytes(u"{CACHE_DIR}\\{product}-{VERSION}")),
              std::string::npos);
}

TEST(PackedExecutable, TemplateThatAllowsNoSweepWarnsUnlessTheSweepIsOff)
{
    scratch_dir dir;
    make_app(dir);
    const std::vector<std::string> args = {"-o", dir / "out/app.exe", "--template", "{TEMP}\\{PID}\\app", "--level",
                                           "1",  dir / "app.dll"};
    tool_run warned = run_program(args);
    ASSERT_EQ(warned.status, 0) << warned.err;
    EXPECT_EQ(warned.err.find('\n'), warned.err.size() - 1) << "one warning line: " << warned.err;
    EXPECT_NE(warned.err.find("allows no sweep"), std::string::npos) << warned.err;

    std::vector<std::string> off = args;
    off.insert(off.begin(), "--no-sweep");
    tool_run quiet = run_program(off);
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");

    tool_run fine = run_program({"-o", dir / "out/app.exe", "--level", "1", dir / "app.dll"});
    ASSERT_EQ(fine.status, 0) << fine.err;
    EXPECT_EQ(fine.err, "");
}

TEST(PackedExecutable, ProgressLineOnlyOnATerminal)
{
    scratch_dir dir;
    make_app(dir);
    std::vector<std::string> args = {"-o", dir / "out/app.exe", "--level", "1", dir / "app.dll", dir / "tree"};
    tool_run shown = run_program_on_terminal(args);
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.err.find(" files read, "), std::string::npos) << shown.err;
    EXPECT_NE(shown.err.find("packed 3 files"), std::string::npos) << shown.err;

    args.insert(args.begin(), "--quiet");
    tool_run quiet = run_program_on_terminal(args);
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
}

TEST(PackedExecutable, RawPayloadIsPackedUnchangedWithItsSize)
{
    scratch_dir dir;
    std::string raw = "ZQX damaged on purpose";
    for (int i = 0; i < 300; ++i) raw.push_back((char)(i * 7));
    write_file(dir / "raw.bin", raw);
    tool_run run = run_program({"-o", dir / "raw.exe", "--raw-payload", dir / "raw.bin"});
    ASSERT_EQ(run.status, 0) << run.err;

    std::string exe = read_file(dir / "raw.exe");
    read_back_facts facts = checked_read_back(dir / "raw.exe");
    EXPECT_EQ(facts["value.payload_size"], std::to_string(raw.size()));
    EXPECT_TRUE(bytes_named(exe, facts["payload_offset"] + ":" + std::to_string(raw.size())) == raw)
        << "payload_data is the file as given";
}

}  // namespace
