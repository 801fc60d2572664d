// voskar-pack list and extract: reading a packed executable back, and
// refusing record names that would leave the target directory.
#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <zstd.h>

#include "pack_test_support.h"
#include "packer/read_back/cache_place.h"
#include "packer/text/shown_names.h"
#include "packer/text/utf16_text.h"
#include "pe_builder.h"
#include "tests/common/frame_blocks.h"

namespace {

// A container around the given record stream, compressed in one call.
std::string crafted_container(const std::string& stream)
{
    std::string frame(ZSTD_compressBound(stream.size()), '\0');
    frame.resize(ZSTD_compress(frame.data(), frame.size(), stream.data(), stream.size(), 3));
    std::string container = "ZQY" + frame + std::string(2, '\0');
    uint64_t offset = container.size();
    for (int i = 0; i < 8; ++i) container.push_back((char)(offset >> (8 * i)));
    return container;
}

// The identity follows the records: the same files give the same one, any
// change in a name, a size or a content another; --cache is named with its
// default place.
TEST(Inspection, ListNamesTheModeAndThePayloadIdentity)
{
    scratch_dir dir;
    write_file(dir / "app.dll", valid_main_dll());
    write_file(dir / "tree/a.txt", "abc");
    auto identity_of = [&](const std::vector<std::string>& options) {
        std::vector<std::string> args = {"-q", "-o", dir / "app.exe", "--level", "1"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(dir / "app.dll");
        args.push_back(dir / "tree");
        tool_run pack = run_program(args);
        EXPECT_EQ(pack.status, 0) << pack.err;
        tool_run list = run_program({"list", dir / "app.exe"});
        EXPECT_EQ(list.status, 0) << list.err;
        size_t at = list.out.find("(payload ");
        EXPECT_NE(at, std::string::npos) << list.out;
        return std::make_pair(list.out.substr(list.out.find("mode: ")), list.out.substr(at + 9, 32));
    };
    auto [cache_line, first] = identity_of({"--cache"});
    EXPECT_EQ(cache_line.rfind("mode: cache, unpacks once into {CACHE_DIR}\\Voskar\\{PRODUCT}_", 0), 0u)
        << cache_line;
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos) << first;
    // A build that asks for elevation keeps its cache where only the
    // administrators and the system can write.
    for (const char* level : {"require-administrator", "highest-available"}) {
        auto [elevated_line, identity] = identity_of({"--cache", "--execution-level", level});
        EXPECT_EQ(elevated_line.rfind("mode: cache, unpacks once into {COMMON_DATA}\\Voskar\\{PRODUCT}_", 0), 0u)
            << level << ": " << elevated_line;
        EXPECT_EQ(identity, first);
    }
    EXPECT_EQ(identity_of({"--cache", "--execution-level", "as-invoker"})
                  .first.rfind("mode: cache, unpacks once into {CACHE_DIR}\\", 0),
              0u);
    EXPECT_EQ(identity_of({}).second, first);                // the mode is no part of it
    EXPECT_EQ(identity_of({"--level", "9"}).second, first);  // nor the compression
    write_file(dir / "tree/a.txt", "abd");                   // same size, other content
    const std::string changed = identity_of({}).second;
    EXPECT_NE(changed, first);
    ::rename((dir / "tree/a.txt").c_str(), (dir / "tree/b.txt").c_str());  // same content, other name
    EXPECT_NE(identity_of({}).second, changed);
    EXPECT_NE(identity_of({}).second, first);
}

// What --cache accepts: a template that every start expands alike, records
// that leave the launcher's own file names free, and the files themselves.
TEST(Inspection, CacheModeRefusesWhatCannotBeCachedAndWarnsOfAnUnversionedPlace)
{
    scratch_dir dir;
    write_file(dir / "app.dll", valid_main_dll());
    write_file(dir / "raw.bin", "ZQY");
    write_file(dir / "stamped/CacheTag.dat", "x");
    write_file(dir / "stamped_directory/cachetag.DAT/a.txt", "x");
    write_file(dir / "admin.manifest",
               "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\"><trustInfo "
               "xmlns=\"urn:schemas-microsoft-com:asm.v3\"><security><requestedPrivileges><requestedExecutionLevel "
               "level=\"requireAdministrator\"/></requestedPrivileges></security></trustInfo></assembly>");
    struct cache_case {
        std::vector<std::string> args;
        int status;
        const char* message;  // part of standard error; "" for none at all
    } cases[] = {
        {{"--cache", dir / "app.dll"}, 0, ""},
        {{"--cache", "--template", "C:\\apps\\{PRODUCT}\\{payload_id}", dir / "app.dll"}, 0, ""},
        {{"--cache", "--template", "{TEMP}\\x_{PID}", dir / "app.dll"}, 1, "may hold none of {PID}"},
        {{"--cache", "--template", "{TEMP}\\{RANDOM}", dir / "app.dll"}, 1, "may hold none of"},
        {{"--cache", "--template", "{TEMP}\\fixed", dir / "app.dll"}, 0, "has no {PAYLOAD_ID}"},
        {{"--cache", "--raw-payload", dir / "raw.bin"}, 1, "a raw payload has no manifest"},
        {{"--template", "{TEMP}\\{PAYLOAD_ID}_{PID}", "--raw-payload", dir / "raw.bin"},
         1,
         "{PAYLOAD_ID} has no value"},
        {{"--cache", dir / "app.dll", dir / "stamped"}, 1, "'cachetag.dat' cannot be packed with --cache"},
        {{"--cache", dir / "app.dll", dir / "stamped_directory"}, 1, "'cachetag.dat' cannot be packed with --cache"},
        {{dir / "app.dll", dir / "stamped"}, 0, ""},
        // The product names the cache's folder: Windows must be able to make it.
        {{"--cache", "--product", "CON", dir / "app.dll"}, 1, "'CON' is a device name reserved by Windows"},
        {{"--cache", "--product", "lpt1.log", dir / "app.dll"}, 1, "is a device name reserved by Windows"},
        {{"--cache", "--product", "Tool: \"x\"", dir / "app.dll"}, 1, "it holds ':'"},
        {{"--cache", "--product", "a/b", dir / "app.dll"}, 1, "it holds '/', which Windows reads as a directory"},
        {{"--cache", "--product", "a\\b", dir / "app.dll"}, 1, "it holds '\\'"},
        {{"--cache", "--product", "trailing. ", dir / "app.dll"}, 1, "it ends in a blank, which Windows drops"},
        {{"--cache", "--product", "trailing.", dir / "app.dll"}, 1, "it ends in a dot, which Windows drops"},
        {{"--cache", "--product", "", dir / "app.dll"}, 1, "it is an empty name"},
        {{"--cache", "--product", "Console Tool 2", dir / "app.dll"}, 0, ""},
        {{"--cache", "--product", "CON", "--template", "{CACHE_DIR}\\t\\{PAYLOAD_ID}", dir / "app.dll"}, 0, ""},
        {{"--product", "a/b", dir / "app.dll"}, 0, ""},
        // Elevated builds: the cache below {COMMON_DATA}, the only place
        // their elevated starts run from; for other builds that place is
        // every user's.
        {{"--cache", "--execution-level", "require-administrator", dir / "app.dll"}, 0, ""},
        {{"--cache", "--execution-level", "highest-available", "--template", "{common_data}\\{PRODUCT}\\{PAYLOAD_ID}",
          dir / "app.dll"},
         0,
         ""},
        {{"--cache", "--execution-level", "require-administrator", "--template",
          "{CACHE_DIR}\\{PRODUCT}\\{PAYLOAD_ID}", dir / "app.dll"},
         0,
         "is not below {COMMON_DATA}: an elevated start runs from the cache only when"},
        {{"--cache", "--template", "{COMMON_DATA}\\{PRODUCT}\\{PAYLOAD_ID}", dir / "app.dll"},
         0,
         "which every user of the machine shares"},
        {{"--cache", "--manifest", dir / "admin.manifest", dir / "app.dll"}, 0, ""},
        {{"--cache", "--manifest", dir / "admin.manifest", "--template", "{TEMP}\\{PAYLOAD_ID}", dir / "app.dll"},
         0,
         "is not below {COMMON_DATA}"},
    };
    for (const cache_case& c : cases) {
        std::vector<std::string> args = {"-o", dir / "app.exe", "--level", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        tool_run pack = run_program(args);
        std::string shown;
        for (const std::string& arg : c.args) shown += arg + " ";
        EXPECT_EQ(pack.status, c.status) << shown << pack.err;
        if (*c.message == 0)
            EXPECT_EQ(pack.err, "") << shown;
        else
            EXPECT_NE(pack.err.find(c.message), std::string::npos) << shown << pack.err;
    }
}

// The default product folder of a --cache build carries a digest of where
// the executable was written: the same for a rebuild there, another for an
// unrelated program of the same file name elsewhere; none when the product
// is named.
TEST(Inspection, TheDefaultCacheFolderTellsProgramsOfOneFileNameApart)
{
    scratch_dir dir;
    write_file(dir / "app.dll", valid_main_dll());
    auto cache_place = [&](const std::string& output, const std::vector<std::string>& options) {
        std::vector<std::string> args = {"-q", "--cache", "-o", output, "--level", "1"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(dir / "app.dll");
        tool_run pack = run_program(args);
        EXPECT_EQ(pack.status, 0) << pack.err;
        tool_run list = run_program({"list", output});
        const size_t at = list.out.find("unpacks once into ");
        EXPECT_NE(at, std::string::npos) << list.out;
        return list.out.substr(at + 18, list.out.find(" and runs", at) - at - 18);
    };
    ::mkdir((dir / "one").c_str(), 0755);
    ::mkdir((dir / "two").c_str(), 0755);
    const std::string first = cache_place(dir / "one/tool.exe", {});
    const std::string head = "{CACHE_DIR}\\Voskar\\{PRODUCT}_";
    ASSERT_EQ(first.substr(0, head.size()), head) << first;
    EXPECT_EQ(first.substr(head.size() + 8), "\\{PAYLOAD_ID}") << first;
    EXPECT_EQ(first.substr(head.size(), 8).find_first_not_of("0123456789abcdef"), std::string::npos) << first;
    EXPECT_EQ(cache_place(dir / "one/tool.exe", {}), first);         // a rebuild
    EXPECT_EQ(cache_place(dir / "one/../one/tool.exe", {}), first);  // the same place, spelt otherwise
    EXPECT_NE(cache_place(dir / "two/tool.exe", {}), first);         // another program of that name
    EXPECT_EQ(cache_place(dir / "two/tool.exe", {"--product", "tool"}),
              "{CACHE_DIR}\\Voskar\\{PRODUCT}\\{PAYLOAD_ID}");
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
    const std::string records = "main          1024  app.dll\n"
                                "                 6  data\\greeting.txt\n"
                                "                 0  empty\n"
                                "3 records, 1030 bytes\n";
    EXPECT_EQ(list.out.substr(0, records.size()), records);
    EXPECT_EQ(list.out.substr(records.size())
                  .rfind("mode: per run, unpacks into {TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM} "
                         "and deletes it after the run (payload ",
                         0),
              0u)
        << list.out;

    // The forms for scripts; options may come before the command word.
    tool_run tsv = run_program({"list", "--format=tsv", dir / "app.exe"});
    EXPECT_EQ(tsv.status, 0) << tsv.err;
    EXPECT_EQ(tsv.out, "role\tsize\tname\n"
                       "main\t1024\tapp.dll\n"
                       "data\t6\tdata\\greeting.txt\n"
                       "data\t0\tempty\n");
    tool_run json = run_program({"--format", "json", "list", dir / "app.exe"});
    EXPECT_EQ(json.status, 0) << json.err;
    // The records, then how the executable was packed (as `info` shows it).
    const std::string json_records = "{\"records\":[{\"name\":\"app.dll\",\"size\":1024,\"main\":true},"
                                     "{\"name\":\"data\\\\greeting.txt\",\"size\":6,\"main\":false},"
                                     "{\"name\":\"empty\",\"size\":0,\"main\":false}],\"total_size\":1030,"
                                     "\"build\":{\"subsystem\":\"gui\",";
    EXPECT_EQ(json.out.substr(0, json_records.size()), json_records) << json.out;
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
        if (std::string(command) == "extract") args.push_back(dir / "out");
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
    for (int i = 0; i < 8; ++i) container.push_back((char)(offset >> (8 * i)));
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
    for (int i = 0; text.size() < 300000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + " of the text\n";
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
        if (block.type == 0 && stored == 0) stored = block.header + 3 + block.size / 2;
        if (block.type == 2 && compressed == 0) compressed = block.header + 3 + block.size / 2;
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
            if (std::string(command) == "extract") args.push_back(dir / "out");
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
        for (int i = 0; i < 8; ++i) bytes.push_back((char)((field - zqy) >> (8 * i)));
        return bytes;
    };
    // Name "m.dll" and the size take 20 bytes: two blocks of 10.
    const std::string head = expected_stream({u"m.dll"}, {""}).substr(0, 12);
    std::string size_field;
    for (int i = 0; i < 8; ++i) size_field.push_back((char)((inner_fakes * 10) >> (8 * i)));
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
    for (size_t i = 0; i < outer_fakes; ++i) file += trailer_like(file.size() + 2);
    ASSERT_GT(file.size(), 1000000u);

    scratch_dir dir;
    write_file(dir / "crafted.bin", file);
    tool_run list = run_program({"list", dir / "crafted.bin"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out, "main        700000  m.dll\n1 record, 700000 bytes\n");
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
    snprintf(expected, sizeof expected, "main  %12zu  outer.dll\n1 record, %zu bytes\n", inner.size(), inner.size());
    EXPECT_EQ(run.out, expected);
}

// Every name is checked before the first file is written: the sound main
// DLL before each of these leaves nothing behind, not even DIR.
TEST(Inspection, RefusedNamesLeaveNothingBehind)
{
    const std::vector<std::u16string> payloads[] = {
        {u"..\\evil.txt"},
        {u"a\\..\\..\\evil.txt"},
        {u"\\rooted.txt"},
        {u"C:\\drive.txt"},
        {u"a/../../slash.txt"},
        {u"a\\\\empty.txt"},
        {u".\\dot.txt"},
        {u".."},
        // Names Windows reads as devices or as other names, on every host.
        {u"NUL"},
        {u"con.txt"},
        {u"data\\Com1\\x.bin"},
        {u"CONOUT$"},
        {u"aux .log"},
        {u"lpt9.dat"},
        {u"name."},
        {u"dir \\x.txt"},
        {u"tab\there"},
        {u"what?.txt"},
        // Names the launcher would write as one file, or file and directory.
        {u"Readme.txt", u"README.TXT"},
        {u"same", u"same"},
        {u"data", u"Data\\x.txt"},
        {u"a\\b.txt", u"A"},
    };
    for (const std::vector<std::u16string>& bad : payloads) {
        std::vector<std::u16string> names = {u"main.dll", u"good.txt"};
        names.insert(names.end(), bad.begin(), bad.end());
        std::vector<std::string> contents(names.size(), "data");
        scratch_dir dir;
        write_file(dir / "evil.bin", crafted_container(expected_stream(names, contents)));
        tool_run run = run_in_child({"extract", dir / "evil.bin", dir / "box/inner"});
        std::string shown = shown_record_name(bad.back());
        EXPECT_EQ(run.status, 1) << shown;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << shown << ": " << run.err;
        EXPECT_EQ(run.err.find("voskar-pack: refusing record '"), 0u) << shown << ": " << run.err;
        EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"evil.bin"}) << shown;
    }
}

// Names of crafted payloads that would break or disguise a line of the
// listing come out escaped, in every form, and the text form reads back.
TEST(Inspection, ListingEscapesWhatCouldForgeALine)
{
    const std::vector<std::u16string> names = {
        u"main.dll",
        u"x\n3 records, 0 bytes",  // a forged total line
        u"esc\x1b[2Jcr\rdel\x7f",
        u"nel\u0085ls\u2028rlo\u202Etxt.exe",
        std::u16string(u"lone") + (char16_t)0xD800,
        u"bin\\x64\\uninstall.exe",  // separators stay as they are
        u"dir\\u{41}",               // a literal "\u{", doubled
        u"two\\\\sep",               // a doubled separator, both doubled
        u"back\\\ttab",              // a separator before an escape
    };
    std::vector<std::string> contents(names.size(), "");
    scratch_dir dir;
    write_file(dir / "crafted.bin", crafted_container(expected_stream(names, contents)));
    tool_run text = run_in_child({"list", dir / "crafted.bin"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out, "main             0  main.dll\n"
                        "                 0  x\\u{0a}3 records, 0 bytes\n"
                        "                 0  esc\\u{1b}[2Jcr\\u{0d}del\\u{7f}\n"
                        "                 0  nel\\u{85}ls\\u{2028}rlo\\u{202e}txt.exe\n"
                        "                 0  lone\\u{d800}\n"
                        "                 0  bin\\x64\\uninstall.exe\n"
                        "                 0  dir\\\\u{41}\n"
                        "                 0  two\\\\\\sep\n"
                        "                 0  back\\\\\\u{09}tab\n"
                        "9 records, 0 bytes\n");
    tool_run tsv = run_in_child({"list", "--format=tsv", dir / "crafted.bin"});
    EXPECT_EQ(tsv.status, 0) << tsv.err;
    EXPECT_NE(tsv.out.find("\ndata\t0\tx\\u{0a}3 records, 0 bytes\n"), std::string::npos) << tsv.out;
    EXPECT_EQ(std::count(tsv.out.begin(), tsv.out.end(), '\n'), 10);
    EXPECT_EQ(std::count(tsv.out.begin(), tsv.out.end(), '\t'), 20);
    tool_run json = run_in_child({"list", "--format=json", dir / "crafted.bin"});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("\"x\\u000a3 records, 0 bytes\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"esc\\u001b[2Jcr\\u000ddel\\u007f\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"nel\\u0085ls\\u2028rlo\\u202etxt.exe\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"lone\\ud800\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"dir\\\\u{41}\""), std::string::npos) << json.out;
    EXPECT_EQ(json.out.find('\n'), json.out.size() - 1) << json.out;

    // The text form read back by its rule gives every name unit for unit.
    auto read_back_name = [](const std::string& text) {
        std::u16string name;
        for (size_t i = 0; i < text.size();) {
            if (text.compare(i, 2, "\\\\") == 0) {
                name += u'\\';
                i += 2;
            } else if (text.compare(i, 3, "\\u{") == 0) {
                size_t end = text.find('}', i);
                name += (char16_t)std::stoul(text.substr(i + 3, end - i - 3), nullptr, 16);
                i = end + 1;
            } else {
                std::u16string unit;
                size_t length = (unsigned char)text[i] < 0x80 ? 1 : (unsigned char)text[i] < 0xE0 ? 2 : 3;
                EXPECT_TRUE(utf8_to_utf16(text.substr(i, length), &unit)) << text;
                name += unit;
                i += length;
            }
        }
        return name;
    };
    for (const std::u16string& name : names)
        EXPECT_TRUE(read_back_name(shown_record_name(name)) == name) << shown_record_name(name);
}

// A name Windows can hold may still carry a line separator or a C1
// control: the messages of extract show it escaped too, on one line.
TEST(Inspection, ExtractMessagesShowNamesEscaped)
{
    scratch_dir dir;
    write_file(dir / "app.bin",
               crafted_container(expected_stream({u"main.dll", u"sub\u2028dir\\x\u0085y"}, {"m", "d"})));
    write_file(dir / "box/sub\u2028dir/x\u0085y", "in the way");
    tool_run run = run_in_child({"extract", dir / "app.bin", dir / "box"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "voskar-pack: cannot create '" + dir / "box/sub\\u{2028}dir/x\\u{85}y" + "': File exists\n");
    EXPECT_EQ(list_dir(dir / "box"), std::vector<std::string>{"sub\u2028dir"});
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

// A payload that passes every check and still cannot be written out here
// part of the way: what extract made until then is removed again, and only
// that (a directory that was there before stays, as does what it held).
TEST(Inspection, AnExtractionThatFailsPartOfTheWayLeavesNothingItMade)
{
    // Two names of lone surrogates, which this system can only write as the
    // one name "x\uFFFD"; and a path past the host's limit of 4096 bytes
    // (within the 4095 units of a record name: 3 bytes a unit here, and no
    // component past 255 bytes).
    const std::u16string lone_high = u"d\\x" + std::u16string(1, (char16_t)0xD800);
    const std::u16string lone_low = u"d\\x" + std::u16string(1, (char16_t)0xDC00);
    std::u16string too_long = u"d";
    for (int i = 0; i < 18; ++i) too_long += u"\\" + std::u16string(80, u'\u4e00');
    const struct {
        const char* what;
        std::vector<std::u16string> names;
        const char* fault;
    } cases[] = {
        {"two names that become one", {u"main.dll", u"e\\first.txt", lone_high, lone_low}, "File exists"},
        {"a path past the host's limit", {u"main.dll", u"e\\first.txt", too_long}, "File name too long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        std::vector<std::string> contents(c.names.size(), "data");
        write_file(dir / "app.bin", crafted_container(expected_stream(c.names, contents)));
        // Into a directory that is not there: nothing at all is left.
        tool_run run = run_in_child({"extract", dir / "app.bin", dir / "new/box"});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.fault), std::string::npos) << run.err;
        EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"app.bin"}));
        // Into one of the user's: it stays, with what it held.
        write_file(dir / "mine/keep.txt", "mine");
        run = run_in_child({"extract", dir / "app.bin", dir / "mine"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(list_dir(dir / "mine"), (std::vector<std::string>{"keep.txt"}));
    }
}

}  // namespace

// info says where a cache build's copy lies: with Windows's variables, and
// below the Wine prefix that WINEPREFIX names; the folder to delete holds
// every version. A per-run build has no such lines.
TEST(Inspection, InfoNamesTheCachePlaceOnWindowsAndUnderWine)
{
    scratch_dir dir;
    write_file(dir / "app.dll", valid_main_dll());
    tool_run pack = run_program({"-q", "--cache", "--product", "Tool 2", "-o", dir / "app.exe", dir / "app.dll"});
    ASSERT_EQ(pack.status, 0) << pack.err;
    tool_run list = run_program({"list", dir / "app.exe"});
    const size_t at = list.out.find("(payload ");
    ASSERT_NE(at, std::string::npos) << list.out;
    const std::string identity = list.out.substr(at + 9, 32);

    const char* saved = getenv("WINEPREFIX");
    const std::string saved_prefix = saved != nullptr ? saved : "";
    setenv("WINEPREFIX", "/srv/prefix", 1);
    tool_run info = run_program({"info", dir / "app.exe"});
    tool_run json = run_program({"info", "--format=json", dir / "app.exe"});
    if (saved != nullptr)
        setenv("WINEPREFIX", saved_prefix.c_str(), 1);
    else
        unsetenv("WINEPREFIX");
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("\ncache: %LOCALAPPDATA%\\Voskar\\Tool 2\\" + identity + "\n"), std::string::npos)
        << info.out;
    const std::string wine_line = "\ncache under Wine (prefix /srv/prefix): /srv/prefix/drive_c/users/";
    const size_t wine = info.out.find(wine_line);
    ASSERT_NE(wine, std::string::npos) << info.out;
    const size_t user_end = info.out.find('/', wine + wine_line.size());
    EXPECT_EQ(info.out.substr(user_end, info.out.find('\n', user_end) - user_end),
              "/AppData/Local/Voskar/Tool 2/" + identity)
        << info.out;
    EXPECT_NE(info.out.find("\ncache clearing: delete %LOCALAPPDATA%\\Voskar\\Tool 2 (under Wine /srv/prefix/"),
              std::string::npos)
        << info.out;
    // The same place in the object of --format=json.
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find(",\"cache\":{\"windows\":\"%LOCALAPPDATA%\\\\Voskar\\\\Tool 2\\\\" + identity +
                            "\",\"wine_prefix\":\"/srv/prefix\",\"under_wine\":\"/srv/prefix/drive_c/users/"),
              std::string::npos)
        << json.out;

    // The other drives and tokens of a template, by the place functions.
    const std::map<std::string, std::string> values = {
        {"extraction_template", "D:\\apps\\{product}\\{HOME}{TEMP}\\{PROGRAM_DIR}\\{PAYLOAD_ID}"},
        {"product_name", "p"},
        {"payload_identity", "id"}};
    EXPECT_EQ(cache_place_on_windows(values), "D:\\apps\\p\\%USERPROFILE%%TEMP%\\{PROGRAM_DIR}\\id");
    EXPECT_EQ(cache_place_under_wine(values, "/w", "u"),
              "/w/dosdevices/d:/apps/p/C:/users/uC:/users/u/AppData/Local/Temp/{PROGRAM_DIR}/id");

    ASSERT_EQ(run_program({"-q", "-o", dir / "plain.exe", dir / "app.dll"}).status, 0);
    const std::string plain = run_program({"info", dir / "plain.exe"}).out;
    EXPECT_EQ(plain.find("\ncache: "), std::string::npos) << plain;
    EXPECT_EQ(plain.find("cache under Wine"), std::string::npos) << plain;
    EXPECT_EQ(run_program({"info", "--format=json", dir / "plain.exe"}).out.find("\"cache\""), std::string::npos);
}
