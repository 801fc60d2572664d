// voskar-pack list and extract: reading a packed executable back, and
// refusing record names that would leave the target directory.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <zstd.h>

#include "pack_test_support.h"
#include "pe_builder.h"

namespace {

// A container around the given record stream, compressed in one call.
std::string crafted_container(const std::string& stream)
{
    std::string frame(ZSTD_compressBound(stream.size()), '\0');
    frame.resize(ZSTD_compress(frame.data(), frame.size(), stream.data(), stream.size(), 3));
    std::string container = "ZQY" + frame + std::string(2, '\0');
    uint64_t offset = container.size();
    for (int i = 0; i < 8; ++i)
        container.push_back((char)(offset >> (8 * i)));
    return container;
}

TEST(Inspection, ListAndExtractGiveBackWhatWasPacked)
{
    scratch_dir dir;
    write_file(dir / "app.dll", valid_main_dll());
    write_file(dir / "tree/data/greeting.txt", "hello\n");
    write_file(dir / "tree/empty", "");
    tool_run pack = run_program({"-o", dir / "app.exe", "--level", "3", dir / "app.dll", dir / "tree"});
    ASSERT_EQ(pack.status, 0) << pack.err;

    tool_run list = run_program({"list", dir / "app.exe"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out,
              "main          1024  app.dll\n"
              "                 6  data\\greeting.txt\n"
              "                 0  empty\n"
              "3 records, 1030 bytes\n");

    // The forms for scripts; options may come before the command word.
    tool_run tsv = run_program({"list", "--format=tsv", dir / "app.exe"});
    EXPECT_EQ(tsv.status, 0) << tsv.err;
    EXPECT_EQ(tsv.out,
              "role\tsize\tname\n"
              "main\t1024\tapp.dll\n"
              "data\t6\tdata\\greeting.txt\n"
              "data\t0\tempty\n");
    tool_run json = run_program({"--format", "json", "list", dir / "app.exe"});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out,
              "{\"records\":[{\"name\":\"app.dll\",\"size\":1024,\"main\":true},"
              "{\"name\":\"data\\\\greeting.txt\",\"size\":6,\"main\":false},"
              "{\"name\":\"empty\",\"size\":0,\"main\":false}],\"total_size\":1030}\n");

    tool_run extract = run_program({"extract", dir / "app.exe", dir / "unpacked"});
    ASSERT_EQ(extract.status, 0) << extract.err;
    EXPECT_EQ(read_file(dir / "unpacked/app.dll"), valid_main_dll());
    EXPECT_EQ(read_file(dir / "unpacked/data/greeting.txt"), "hello\n");
    EXPECT_TRUE(exists(dir / "unpacked/empty"));
    EXPECT_EQ(list_dir(dir / "unpacked"), (std::vector<std::string>{"app.dll", "data", "empty"}));

    // A second extraction into the same place would overwrite: refused.
    tool_run again = run_program({"extract", dir / "app.exe", dir / "unpacked"});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("File exists"), std::string::npos) << again.err;
}

TEST(Inspection, FileWithoutContainerIsRefusedWithOneLine)
{
    scratch_dir dir;
    write_file(dir / "plain.exe", "MZ" + std::string(5000, 'x') + "ZQY" + std::string(100, '\0'));
    for (const char* command : {"list", "extract"}) {
        std::vector<std::string> args = {command, dir / "plain.exe"};
        if (std::string(command) == "extract")
            args.push_back(dir / "out");
        tool_run run = run_in_child(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_NE(run.err.find("holds no payload container"), std::string::npos) << run.err;
    }
    EXPECT_FALSE(exists(dir / "out"));
}

TEST(Inspection, ContainerIsFoundInsideOtherBytes)
{
    scratch_dir dir;
    std::string container = crafted_container(expected_stream({u"main.dll", u"a\\b.txt"}, {"m", "bb"}));
    write_file(dir / "wrapped.bin", std::string(777, 'P') + container + std::string(1000, '\0'));
    tool_run run = run_in_child({"list", dir / "wrapped.bin"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "main             1  main.dll\n                 2  a\\b.txt\n2 records, 3 bytes\n");
}

TEST(Inspection, DamagedStreamIsReported)
{
    scratch_dir dir;
    // The stream ends inside the second record's data.
    std::string stream = expected_stream({u"main.dll", u"big"}, {"m", std::string(100, 'z')});
    write_file(dir / "short.bin", crafted_container(stream.substr(0, stream.size() - 50)));
    tool_run run = run_in_child({"list", dir / "short.bin"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("ends in the middle of a record"), std::string::npos) << run.err;
}

TEST(Inspection, NamesThatWouldLeaveTheDirectoryAreRefused)
{
    const std::u16string names[] = {
        u"..\\evil.txt", u"a\\..\\..\\evil.txt", u"\\rooted.txt", u"C:\\drive.txt",
        u"a/../../slash.txt", u"a\\\\empty.txt", u".\\dot.txt", u"..",
    };
    for (const std::u16string& name : names) {
        scratch_dir dir;
        write_file(dir / "evil.bin", crafted_container(expected_stream({u"main.dll", name}, {"m", "evil"})));
        tool_run run = run_in_child({"extract", dir / "evil.bin", dir / "box/inner"});
        std::string shown(name.begin(), name.end());
        EXPECT_EQ(run.status, 1) << shown;
        EXPECT_NE(run.err.find("refusing record"), std::string::npos) << shown << ": " << run.err;
        EXPECT_EQ(list_dir(dir / "box/inner"), std::vector<std::string>{"main.dll"}) << shown;
        EXPECT_EQ(list_dir(dir / "box"), std::vector<std::string>{"inner"}) << shown;
        EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"box", "evil.bin"})) << shown;
    }
}

TEST(Inspection, ExtractNeverWritesThroughALink)
{
    scratch_dir dir;
    mkdir((dir / "outside").c_str(), 0755);
    mkdir((dir / "box").c_str(), 0755);
    ASSERT_EQ(symlink("../outside", (dir / "box/sub").c_str()), 0);
    ASSERT_EQ(symlink("../outside/file.txt", (dir / "box/top.txt").c_str()), 0);
    for (const char16_t* name : {u"sub\\x.txt", u"top.txt"}) {
        write_file(dir / "app.bin", crafted_container(expected_stream({name}, {"evil"})));
        tool_run run = run_in_child({"extract", dir / "app.bin", dir / "box"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_EQ(list_dir(dir / "outside"), std::vector<std::string>{});
    }
}

}  // namespace
