// voskar-pack list and extract: reading a packed executable back, and
// refusing record names that would leave the target directory.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <zstd.h>

#include "pack_test_support.h"
#include "tests/common/frame_blocks.h"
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
    // The records, then how the executable was packed (as `info` shows it).
    const std::string records = "{\"records\":[{\"name\":\"app.dll\",\"size\":1024,\"main\":true},"
                                "{\"name\":\"data\\\\greeting.txt\",\"size\":6,\"main\":false},"
                                "{\"name\":\"empty\",\"size\":0,\"main\":false}],\"total_size\":1030,"
                                "\"build\":{\"subsystem\":\"gui\",";
    EXPECT_EQ(json.out.substr(0, records.size()), records) << json.out;
    EXPECT_EQ(json.out.substr(json.out.size() - 3), "}}\n") << json.out;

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

// One frame with the content checksum, as voskar-pack writes it.
std::string checked_frame(const std::string& stream)
{
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, 3);
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
    std::string frame(ZSTD_compressBound(stream.size()), '\0');
    frame.resize(ZSTD_compress2(context, frame.data(), frame.size(), stream.data(), stream.size()));
    ZSTD_freeCCtx(context);
    return frame;
}

std::string container_around(const std::string& frame)
{
    std::string container = "ZQY" + frame + std::string(2, '\0');
    uint64_t offset = container.size();
    for (int i = 0; i < 8; ++i)
        container.push_back((char)(offset >> (8 * i)));
    return container;
}

std::string noise(size_t count)
{
    std::string bytes(count, '\0');
    uint32_t x = 12345;
    for (char& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = (char)(x >> 11);
    }
    return bytes;
}

TEST(Inspection, DamagedFrameIsReportedAsDamagedAndNothingIsExtracted)
{
    scratch_dir dir;
    write_file(dir / "app.dll", valid_main_dll());
    write_file(dir / "tree/stored.bin", noise(300000));  // incompressible: stored blocks
    std::string text;
    for (int i = 0; text.size() < 300000; ++i)
        text += "line " + std::to_string(i * 7919 % 1000) + " of the text\n";
    write_file(dir / "tree/text.txt", text);
    tool_run pack = run_program({"-o", dir / "app.exe", "--level", "3", dir / "app.dll", dir / "tree"});
    ASSERT_EQ(pack.status, 0) << pack.err;
    const std::string exe = read_file(dir / "app.exe");
    const std::string container = container_in_executable(exe);
    ASSERT_FALSE(container.empty());
    const size_t frame_at = exe.find(container) + 3;
    const std::string frame = container.substr(3, container.size() - 13);

    size_t stored = 0, compressed = 0;
    for (const block_place& block : frame_blocks(frame)) {
        if (block.type == 0 && stored == 0)
            stored = block.header + 3 + block.size / 2;
        if (block.type == 2 && compressed == 0)
            compressed = block.header + 3 + block.size / 2;
    }
    ASSERT_NE(stored, 0u);
    ASSERT_NE(compressed, 0u);
    auto flipped_exe = [&](size_t at) {
        std::string copy = exe;
        copy[frame_at + at] ^= 0x10;
        return copy;
    };
    const std::string stream = expected_stream({u"main.dll", u"data.bin"}, {"m", noise(1000)});
    const std::string sound = checked_frame(stream);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"byte changed in a stored block", flipped_exe(stored)},
        {"byte changed in a compressed block", flipped_exe(compressed)},
        {"byte changed in the checksum", flipped_exe(frame.size() - 1)},
        {"frame cut short", container_around(sound.substr(0, sound.size() - 2))},
        {"data after the end record", container_around(checked_frame(stream + "more"))},
        {"bytes between the frame and the trailer", container_around(sound + "junk")},
    };
    for (const auto& c : cases) {
        write_file(dir / "damaged.exe", c.bytes);
        for (const char* command : {"list", "extract"}) {
            std::vector<std::string> args = {command, dir / "damaged.exe"};
            if (std::string(command) == "extract")
                args.push_back(dir / "out");
            tool_run run = run_in_child(args);
            EXPECT_EQ(run.status, 1) << c.name << ", " << command;
            EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << c.name << ", " << command << ": " << run.err;
            EXPECT_NE(run.err.find("is damaged"), std::string::npos) << c.name << ", " << command << ": " << run.err;
        }
        EXPECT_FALSE(exists(dir / "out")) << c.name;
    }
    // The sound executable and a sound crafted container still list.
    EXPECT_EQ(run_in_child({"list", dir / "app.exe"}).status, 0);
    write_file(dir / "sound.bin", container_around(sound));
    EXPECT_EQ(run_in_child({"list", dir / "sound.bin"}).out,
              "main             1  main.dll\n              1000  data.bin\n2 records, 1001 bytes\n");
}

// A file full of fields that look like the trailer of one "ZQY": inside its
// frame, one in every tiny stored block, and after the real trailer. The
// real container is found, and read whole.
TEST(Inspection, ContainerIsFoundAmongManyTrailerLikeFields)
{
    const size_t zqy = 100, inner_fakes = 70000, outer_fakes = 10000;
    std::string file(zqy, 'P');
    file += "ZQY";
    file += std::string("\x28\xB5\x2F\xFD\x00\x50", 6);  // no checksum, 1 MiB window
    auto stored_block = [&](const std::string& content, bool last) {
        uint32_t value = (last ? 1u : 0u) | (uint32_t)content.size() << 3;
        file += std::string{(char)(value & 0xFF), (char)(value >> 8 & 0xFF), (char)(value >> 16)};
        file += content;
    };
    auto trailer_like = [&](size_t field) {
        std::string bytes(2, '\0');
        for (int i = 0; i < 8; ++i)
            bytes.push_back((char)((field - zqy) >> (8 * i)));
        return bytes;
    };
    // Name "m.dll" and the size take 20 bytes: two blocks of 10.
    const std::string head = expected_stream({u"m.dll"}, {""}).substr(0, 12);
    std::string size_field;
    for (int i = 0; i < 8; ++i)
        size_field.push_back((char)((inner_fakes * 10) >> (8 * i)));
    stored_block(head.substr(0, 10), false);
    stored_block(head.substr(10) + size_field, false);
    std::string data;
    for (size_t i = 0; i < inner_fakes; ++i) {
        std::string fake = trailer_like(file.size() + 3 + 2);
        data += fake;
        stored_block(fake, false);
    }
    stored_block(std::string(2, '\0'), true);  // the end record
    file += trailer_like(file.size() + 2);
    for (size_t i = 0; i < outer_fakes; ++i)
        file += trailer_like(file.size() + 2);
    ASSERT_GT(file.size(), 1000000u);

    scratch_dir dir;
    write_file(dir / "crafted.bin", file);
    tool_run list = run_program({"list", dir / "crafted.bin"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out, "main        700000  m.dll\n1 records, 700000 bytes\n");
    tool_run extract = run_program({"extract", dir / "crafted.bin", dir / "out"});
    EXPECT_EQ(extract.status, 0) << extract.err;
    EXPECT_TRUE(read_file(dir / "out/m.dll") == data);
}

// An application that carries a packed executable as a stored file: the
// inner container's bytes, trailer and all, lie inside the outer frame.
TEST(Inspection, OuterContainerWinsOverOneStoredInsideIt)
{
    const std::string inner = container_around(checked_frame(expected_stream({u"inner.dll"}, {"in"})));
    const std::string outer_stream = expected_stream({u"outer.dll"}, {inner});
    // One raw last block: the inner container appears unchanged.
    const uint32_t block = 1u | (uint32_t)outer_stream.size() << 3;
    const std::string frame = std::string("\x28\xB5\x2F\xFD\x00\x50", 6) +
                              std::string{(char)(block & 0xFF), (char)(block >> 8 & 0xFF), (char)(block >> 16)} +
                              outer_stream;
    scratch_dir dir;
    write_file(dir / "outer.bin", "MZ" + container_around(frame));
    tool_run run = run_in_child({"list", dir / "outer.bin"});
    EXPECT_EQ(run.status, 0) << run.err;
    char expected[200];
    snprintf(expected, sizeof expected, "main  %12zu  outer.dll\n1 records, %zu bytes\n", inner.size(), inner.size());
    EXPECT_EQ(run.out, expected);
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
