// The payload container and record stream that voskar-pack writes, byte
// for byte, and the order of the records.
#include <gtest/gtest.h>

#include <stdint.h>
#include <unistd.h>

#include "pack_test_support.h"
#include "packer/inputs/record_collection.h"
#include "packer/payload/payload_writer.h"

namespace {

std::string pseudo_random_bytes(size_t count, uint32_t seed)
{
    std::string bytes(count, '\0');
    for (char& byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = (char)(seed >> 24);
    }
    return bytes;
}

std::vector<std::u16string> names_of(const std::vector<pack_record>& records)
{
    std::vector<std::u16string> names;
    for (const pack_record& record : records) names.push_back(record.name);
    return names;
}

TEST(PayloadContainer, SmallTreeByteForByte)
{
    scratch_dir dir;
    const std::string main_content = "MZ main program";
    const std::string empty;
    const std::string large = pseudo_random_bytes((1 << 20) + 7, 1);  // more than one read chunk
    const std::string text = "hello\n";
    write_file(dir / "app.dll", main_content);
    write_file(dir / "tree/data/empty.bin", empty);
    write_file(dir / "tree/data/sub/large.bin", large);
    write_file(dir / "tree/readme.txt", text);

    std::vector<pack_record> records = collect_records(dir / "app.dll", {dir / "tree"});
    std::string payload = dir / "payload.bin";
    uint64_t size = write_payload_container(payload, records, compression_settings{3, 2});
    std::string bytes = read_file(payload);
    ASSERT_EQ(size, bytes.size());

    container_parts parts = split_container(bytes);
    ASSERT_TRUE(parts.valid);
    EXPECT_EQ(parts.stream, expected_stream({u"app.dll", u"data\\empty.bin", u"data\\sub\\large.bin", u"readme.txt"},
                                            {main_content, empty, large, text}));

    // Frame header: the content checksum, no content size, no dictionary
    // id; the window fits the decoder's default limit.
    ASSERT_GE(parts.frame.size(), 6u);
    EXPECT_EQ((unsigned char)parts.frame[4], 0x04) << "frame header descriptor";
    unsigned descriptor = (unsigned char)parts.frame[5];
    uint64_t window_base = uint64_t(1) << (10 + (descriptor >> 3));
    uint64_t window = window_base + window_base / 8 * (descriptor & 7);
    EXPECT_LE(window, uint64_t(1) << 27);
}

TEST(PayloadContainer, HighestLevelKeepsTheWindowWithinTheDecoderLimit)
{
    scratch_dir dir;
    write_file(dir / "app.dll", pseudo_random_bytes(4096, 2));
    std::vector<pack_record> records = collect_records(dir / "app.dll", {});
    std::string payload = dir / "payload.bin";
    write_payload_container(payload, records, compression_settings{highest_compression_level, 1});
    container_parts parts = split_container(read_file(payload));
    ASSERT_TRUE(parts.valid);
    unsigned descriptor = (unsigned char)parts.frame[5];
    EXPECT_LE(10 + (descriptor >> 3), 27u);
}

// The window the frame declares: the level's own, capped by the window
// setting; never above what the decoder accepts. (The frame is written as a
// stream of unknown size, so even a small record keeps the window declared.)
TEST(PayloadContainer, WindowIsTheLevelsOwnCappedByTheSetting)
{
    scratch_dir dir;
    write_file(dir / "app.dll", pseudo_random_bytes(65536, 5));
    std::vector<pack_record> records = collect_records(dir / "app.dll", {});
    const struct {
        int level;
        int window_mib;
        unsigned window_log;
    } cases[] = {{19, 1, 20}, {19, 2, 21},   {19, 4, 22}, {19, 8, 23}, {19, 128, 23}, {19, default_window_mib, 22},
                 {22, 4, 22}, {22, 128, 27}, {3, 1, 20},  {3, 128, 21}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << ", window " << c.window_mib << " MiB");
        std::string payload = dir / "payload.bin";
        write_payload_container(payload, records, compression_settings{c.level, 1, c.window_mib});
        container_parts parts = split_container(read_file(payload));
        ASSERT_TRUE(parts.valid);
        const unsigned descriptor = (unsigned char)parts.frame[5];
        EXPECT_EQ(10 + (descriptor >> 3), c.window_log);
        EXPECT_EQ(descriptor & 7, 0u);
    }
}

TEST(PayloadContainer, OnlyTheMainDllGivesOneRecord)
{
    scratch_dir dir;
    write_file(dir / "only.dll", "x");
    std::string payload = dir / "payload.bin";
    write_payload_container(payload, collect_records(dir / "only.dll", {}), compression_settings{1, 1});
    container_parts parts = split_container(read_file(payload));
    ASSERT_TRUE(parts.valid);
    EXPECT_EQ(parts.stream, expected_stream({u"only.dll"}, {"x"}));
}

TEST(PayloadContainer, WorkerCountDoesNotChangeTheOutput)
{
    scratch_dir dir;
    write_file(dir / "app.dll", pseudo_random_bytes(3 << 20, 3) + std::string(5 << 20, 'a'));
    std::vector<pack_record> records = collect_records(dir / "app.dll", {});
    write_payload_container(dir / "one.bin", records, compression_settings{3, 1});
    write_payload_container(dir / "four.bin", records, compression_settings{3, 4});
    EXPECT_TRUE(read_file(dir / "one.bin") == read_file(dir / "four.bin"));
}

TEST(RecordOrder, MainFirstThenEachDirSortedComponentByComponent)
{
    scratch_dir dir;
    for (const char* name : {"one/B", "one/a/x", "one/a b", "one/a.txt", "one/ab", "one/z/y/deep.txt", "one/\xC3\xA9",
                             "two/later.txt", "two/A/first.txt"})
        write_file(dir / name, name);
    // The main DLL lives inside the first directory: it is packed once.
    write_file(dir / "one/main.dll", "main");

    std::vector<pack_record> records = collect_records(dir / "one/main.dll", {dir / "one", dir / "two"});
    std::vector<std::u16string> expected = {u"main.dll",     u"B",        u"a\\x",           u"a b",
                                            u"a.txt",        u"ab",       u"z\\y\\deep.txt", u"\u00E9",
                                            u"A\\first.txt", u"later.txt"};
    EXPECT_EQ(names_of(records), expected);
    EXPECT_EQ(records[0].source, dir / "one/main.dll");
    EXPECT_EQ(records[7].size, 6u);  // its content: "one/é" in UTF-8
}

TEST(RecordOrder, MainDllReachedThroughALinkIsNotPackedTwice)
{
    scratch_dir dir;
    write_file(dir / "dist/app.dll", "main");
    write_file(dir / "dist/data.txt", "data");
    ASSERT_EQ(symlink("dist/app.dll", (dir / "links-app.dll").c_str()), 0);
    std::vector<pack_record> records = collect_records(dir / "links-app.dll", {dir / "dist"});
    EXPECT_EQ(names_of(records), (std::vector<std::u16string>{u"links-app.dll", u"data.txt"}));
}

TEST(RecordOrder, SymbolicLinksToFilesAndDirectoriesAreFollowed)
{
    scratch_dir dir;
    write_file(dir / "app.dll", "main");
    write_file(dir / "elsewhere/lib/x.txt", "x");
    write_file(dir / "tree/real.txt", "r");
    ASSERT_EQ(symlink("../elsewhere/lib", (dir / "tree/lib").c_str()), 0);
    ASSERT_EQ(symlink("real.txt", (dir / "tree/alias.txt").c_str()), 0);
    std::vector<pack_record> records = collect_records(dir / "app.dll", {dir / "tree"});
    EXPECT_EQ(names_of(records), (std::vector<std::u16string>{u"app.dll", u"alias.txt", u"lib\\x.txt", u"real.txt"}));
}

// Packing into a directory that is packed: the executable an earlier pack
// left there is not packed into the next one, which comes out the same.
TEST(RecordOrder, TheExecutableBeingWrittenIsNeverPackedIntoItself)
{
    scratch_dir dir;
    write_file(dir / "tree/app.dll", "MZ main program");
    write_file(dir / "tree/readme.txt", "hello\n");
    write_file(dir / "list.txt", dir / "tree/app.exe=copy.exe\n");
    std::vector<std::string> args = {
        "-q", "-l1", "-o", dir / "tree/app.exe", "--no-main-check", dir / "tree/app.dll", dir / "tree"};
    ASSERT_EQ(run_program(args).status, 0);
    const std::string first = read_file(dir / "tree/app.exe");
    ASSERT_EQ(run_program(args).status, 0);
    EXPECT_EQ(read_file(dir / "tree/app.exe"), first);

    // Named in a file list, it is left out as well.
    args.insert(args.begin(), "--files-from=" + dir / "list.txt");
    ASSERT_EQ(run_program(args).status, 0);
    EXPECT_EQ(names_of(collect_records(dir / "tree/app.dll", {dir / "tree"}, {}, dir / "tree/app.exe")),
              (std::vector<std::u16string>{u"app.dll", u"readme.txt"}));
    tool_run listed = run_program({"list", dir / "tree/app.exe"});
    EXPECT_EQ(listed.out.find("copy.exe"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("app.exe"), std::string::npos) << listed.out;
}

}  // namespace
