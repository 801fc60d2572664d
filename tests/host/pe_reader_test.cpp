// The PE reader over crafted images and the real DLLs of the Windows build.
#include <gtest/gtest.h>

#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include "pack_test_support.h"
#include "packer/inputs/pe_reader.h"
#include "pe_builder.h"

namespace {

const char* read(const std::string& bytes, pe_image* image)
{
    return read_pe_image((const unsigned char*)bytes.data(), bytes.size(), image);
}

void put32(std::string* bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) (*bytes)[at + i] = (char)(value >> (8 * i));
}

bool has(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(PeReader, CraftedImagesAreReadFieldByField)
{
    pe_recipe recipe;
    recipe.exports = {"run_code", "helper"};
    recipe.imports = {"KERNEL32.dll", "extra.dll"};
    recipe.delay_imports = {"late.dll"};
    pe_image image;
    ASSERT_EQ(read(crafted_pe(recipe), &image), nullptr);
    EXPECT_EQ(image.machine, pe_machine_x86_64);
    EXPECT_TRUE(image.is_dll);
    EXPECT_TRUE(image.is_pe32_plus);
    EXPECT_EQ(image.exports, (std::vector<std::string>{"run_code", "helper"}));
    EXPECT_EQ(image.imports, (std::vector<std::string>{"KERNEL32.dll", "extra.dll", "late.dll"}));

    pe_recipe program;
    program.dll = false;
    program.exports = {};
    program.imports = {};
    pe_image exe;
    ASSERT_EQ(read(crafted_pe(program), &exe), nullptr);
    EXPECT_FALSE(exe.is_dll);
    EXPECT_TRUE(exe.exports.empty());
    EXPECT_TRUE(exe.imports.empty());

    pe_recipe x86;
    x86.machine = pe_machine_i386;
    x86.pe32_plus = false;
    pe_image small;
    ASSERT_EQ(read(crafted_pe(x86), &small), nullptr);
    EXPECT_EQ(small.machine, pe_machine_i386);
    EXPECT_FALSE(small.is_pe32_plus);
    EXPECT_EQ(small.exports, std::vector<std::string>{"run_code"});
}

struct damage_case {
    const char* title;
    void (*damage)(std::string* image);
    const char* fault;
};

// Offsets of the crafted image: PE header at 0x40, optional header at 0x58,
// data directories at 0x58 + 112, one section entry at 0x148.
const damage_case damages[] = {
    {"empty", [](std::string* i) { i->clear(); }, "does not start with \"MZ\""},
    {"text file", [](std::string* i) { *i = "#!/bin/sh\necho not a DLL\n" + std::string(100, ' '); },
     "does not start with \"MZ\""},
    {"cut after the signature", [](std::string* i) { i->resize(40); }, "ends before its PE header"},
    {"header pointer past the end", [](std::string* i) { put32(i, 0x3c, 0x7fffffff); }, "no PE header"},
    {"PE signature wrong", [](std::string* i) { (*i)[0x41] = 'X'; }, "no PE header"},
    {"cut inside the optional header", [](std::string* i) { i->resize(0x80); }, "optional header is cut short"},
    {"unknown optional header format", [](std::string* i) { (*i)[0x58] = 0x77; }, "unknown format"},
    {"section table past the end", [](std::string* i) { (*i)[0x46] = (char)0xff; }, "section table is cut short"},
    {"export table outside every section", [](std::string* i) { put32(i, 0x58 + 112, 0x900000); },
     "export table lies outside the file"},
    {"import table outside every section", [](std::string* i) { put32(i, 0x58 + 120, 0x900000); },
     "import table lies outside the file"},
    {"section data cut off", [](std::string* i) { i->resize(0x210); }, "lies outside the file"},
};

TEST(PeReader, DamagedImagesNameTheirFault)
{
    for (const damage_case& c : damages) {
        std::string image = valid_main_dll();
        c.damage(&image);
        pe_image read_back;
        const char* fault = read(image, &read_back);
        ASSERT_NE(fault, nullptr) << c.title;
        EXPECT_NE(std::string(fault).find(c.fault), std::string::npos) << c.title << ": " << fault;
    }
}

TEST(PeReader, EveryTruncationIsReadSafely)
{
    // Each prefix either reads as a whole image or names a fault. Every
    // prefix ends where an inaccessible page begins, so a read past the
    // bytes given ends the test with a crash.
    pe_recipe recipe;
    recipe.delay_imports = {"late.dll"};
    std::string whole = crafted_pe(recipe);
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    size_t room = (whole.size() + page - 1) / page * page;
    unsigned char* area =
        (unsigned char*)mmap(nullptr, room + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(area, MAP_FAILED);
    ASSERT_EQ(mprotect(area + room, page, PROT_NONE), 0);
    size_t readable = 0;
    for (size_t size = 0; size <= whole.size(); ++size) {
        unsigned char* prefix = area + room - size;
        memcpy(prefix, whole.data(), size);
        pe_image image;
        if (read_pe_image(prefix, size, &image) == nullptr) {
            ++readable;
            EXPECT_EQ(image.exports, std::vector<std::string>{"run_code"}) << size;
        }
    }
    munmap(area, room + page);
    EXPECT_GE(readable, 1u);
}

// The DLLs the Windows build makes with mingw-w64.
std::string win_build_file(const std::string& relative)
{
    return std::string(VOSKAR_WIN_BUILD_DIR) + "/" + relative;
}

TEST(PeReader, RealDllsOfTheWindowsBuild)
{
    if (!exists(win_build_file("examples/hello/hello.dll")))
        GTEST_SKIP() << "no Windows build at " << VOSKAR_WIN_BUILD_DIR;
    pe_image hello;
    std::string bytes = read_file(win_build_file("examples/hello/hello.dll"));
    ASSERT_EQ(read(bytes, &hello), nullptr);
    EXPECT_EQ(hello.machine, pe_machine_x86_64);
    EXPECT_TRUE(hello.is_dll);
    EXPECT_TRUE(has(hello.exports, "run_code"));
    EXPECT_TRUE(has(hello.imports, "hello_text.dll"));
    EXPECT_TRUE(has(hello.imports, "KERNEL32.dll"));

    pe_image text;
    ASSERT_EQ(read(read_file(win_build_file("examples/hello/app/hello_text.dll")), &text), nullptr);
    EXPECT_TRUE(text.is_dll);
    EXPECT_FALSE(has(text.exports, "run_code"));
    EXPECT_TRUE(has(text.exports, "read_text_file"));

    pe_image no_entry;
    ASSERT_EQ(read(read_file(win_build_file("fixtures/no_entry.dll")), &no_entry), nullptr);
    EXPECT_FALSE(has(no_entry.exports, "run_code"));

    // A packed executable is a PE image too, but a program.
    pe_image program;
    ASSERT_EQ(read(read_file(win_build_file("fixtures/smoke_probe.exe")), &program), nullptr);
    EXPECT_FALSE(program.is_dll);
    EXPECT_EQ(program.machine, pe_machine_x86_64);
}

}  // namespace
