// The resources of an executable main program (icon group, version resource,
// manifest) read from crafted images, whole and damaged, and taken over by
// the packed executable unless options give their own, read back with an
// independent reader.
#include <gtest/gtest.h>

#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pack_test_support.h"
#include "packer/inputs/pe_reader.h"
#include "packer/inputs/program_resources.h"
#include "pe_builder.h"

namespace {

constexpr uint32_t rt_icon = 3, rt_group_icon = 14, rt_version = 16, rt_manifest = 24;

void put(std::string* bytes, size_t at, uint32_t value, int count)
{
    if (bytes->size() < at + count) bytes->resize(at + count, '\0');
    for (int i = 0; i < count; ++i) (*bytes)[at + i] = (char)(value >> (8 * i));
}

uint32_t get(const std::string& bytes, size_t at, int count)
{
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | (unsigned char)bytes[at + i];
    return value;
}

// One block of a version resource: length, value length, type, key, value,
// children, each on a 32-bit boundary.
std::string version_block(const std::u16string& key, const std::string& value, uint32_t value_length, bool text,
                          const std::vector<std::string>& children)
{
    std::string block(6, '\0');
    put(&block, 2, value_length, 2);
    put(&block, 4, text ? 1 : 0, 2);
    block += wide_bytes(key);
    block.resize((block.size() + 3) / 4 * 4, '\0');
    block += value;
    for (const std::string& child : children) {
        block.resize((block.size() + 3) / 4 * 4, '\0');
        block += child;
    }
    put(&block, 0, (uint32_t)block.size(), 2);
    return block;
}

std::string text_block(const std::u16string& key, const std::u16string& value)
{
    return version_block(key, wide_bytes(value), (uint32_t)value.size() + 1, true, {});
}

// The program's version resource: file version 4.5.6.7, product version
// 4.5.0.0, product name "Prog" of "Prog Makers".
std::string version_blob()
{
    std::string fixed;
    for (uint32_t value : {0xFEEF04BDu, 0x00010000u, 4u << 16 | 5, 6u << 16 | 7, 4u << 16 | 5, 0u, 0x3Fu, 0u,
                           0x40004u, 1u, 0u, 0u, 0u})
        put(&fixed, fixed.size(), value, 4);
    std::string table = version_block(u"040904b0", "", 0, true,
                                      {text_block(u"CompanyName", u"Prog Makers"),
                                       text_block(u"ProductName", u"Prog"), text_block(u"ProductVersion", u"4.5")});
    std::string translation;
    put(&translation, 0, 0x04b00409, 4);
    return version_block(
        u"VS_VERSION_INFO", fixed, 52, false,
        {version_block(u"StringFileInfo", "", 0, true, {table}),
         version_block(u"VarFileInfo", "", 0, true, {version_block(u"Translation", translation, 4, false, {})})});
}

// A group entry of an icon: edge (0 for 256), 32 bits, the image's size and
// its resource id.
std::string group_entry(unsigned edge, const std::string& image, uint32_t id)
{
    std::string entry;
    entry.push_back((char)(edge % 256));
    entry.push_back((char)(edge % 256));
    entry.append(2, '\0');
    put(&entry, 4, 1, 2);
    put(&entry, 6, 32, 2);
    put(&entry, 8, (uint32_t)image.size(), 4);
    put(&entry, 12, id, 2);
    return entry;
}

std::string icon_group(const std::vector<std::string>& entries)
{
    std::string group;
    put(&group, 0, 0, 2);
    put(&group, 2, 1, 2);
    put(&group, 4, (uint32_t)entries.size(), 2);
    for (const std::string& entry : entries) group += entry;
    return group;
}

const std::string small_icon = "\x89PNG small icon image bytes";
const std::string large_icon = "\x89PNG large icon image, a few more bytes";

const char elevated_manifest[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
    "  <trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\"><security><requestedPrivileges>\n"
    "    <requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>\n"
    "  </requestedPrivileges></security></trustInfo>\n"
    "  <application xmlns=\"urn:schemas-microsoft-com:asm.v3\"><windowsSettings>\n"
    "    <longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true</longPathAware>\n"
    "  </windowsSettings></application>\n"
    "</assembly>\n";

// A console program with two icons (ids 7 and 9) in group 1, a version
// resource and a manifest asking for elevation and long paths; resources in
// the directory's order.
pe_recipe program_recipe()
{
    pe_recipe recipe;
    recipe.dll = false;
    recipe.exports = {};
    recipe.subsystem = 3;
    recipe.resources = {
        {rt_icon, 7, 0x409, small_icon},
        {rt_icon, 9, 0x409, large_icon},
        {rt_group_icon, 1, 0x409, icon_group({group_entry(16, small_icon, 7), group_entry(256, large_icon, 9)})},
        {rt_version, 1, 0x409, version_blob()},
        {rt_manifest, 1, 0x409, elevated_manifest},
    };
    return recipe;
}

// The .ico file of the program's group: its entries with offsets, then the
// images.
std::string expected_ico()
{
    std::string ico = icon_group({});
    put(&ico, 4, 2, 2);
    std::string first = group_entry(16, small_icon, 0).substr(0, 12);
    std::string second = group_entry(256, large_icon, 0).substr(0, 12);
    put(&first, 12, 6 + 32, 4);
    put(&second, 12, 6 + 32 + (uint32_t)small_icon.size(), 4);
    return ico + first + second + small_icon + large_icon;
}

program_resources read(const std::string& bytes)
{
    pe_image image;
    const char* fault = read_pe_image((const unsigned char*)bytes.data(), bytes.size(), &image);
    EXPECT_EQ(fault, nullptr);
    return read_program_resources((const unsigned char*)bytes.data(), bytes.size(), image);
}

// The file offset of the resource directory of a crafted image.
size_t resource_root(const std::string& bytes)
{
    pe_image image;
    read_pe_image((const unsigned char*)bytes.data(), bytes.size(), &image);
    uint64_t offset = 0;
    EXPECT_TRUE(pe_file_offset(image, bytes.size(), image.resource_rva, 16, &offset));
    return (size_t)offset;
}

std::string joined(const std::vector<std::string>& faults)
{
    std::string text;
    for (const std::string& fault : faults) text += fault + "\n";
    return text;
}

TEST(ProgramResources, AreReadFromTheResourceDirectory)
{
    program_resources found = read(crafted_pe(program_recipe()));
    EXPECT_EQ(joined(found.faults), "");
    EXPECT_TRUE(found.icon_file == expected_ico());
    EXPECT_TRUE(found.version == version_blob());
    EXPECT_EQ(found.manifest, elevated_manifest);

    pe_recipe bare = program_recipe();
    bare.resources = {};
    found = read(crafted_pe(bare));
    EXPECT_EQ(joined(found.faults), "") << "no resource directory is no fault";
    EXPECT_EQ(found.icon_file + found.version + found.manifest, "");

    // The first group is the one Explorer shows; only manifest 1 is the
    // process's own.
    pe_recipe more = program_recipe();
    more.resources = {
        {rt_icon, 7, 0x409, small_icon},
        {rt_icon, 9, 0x409, large_icon},
        {rt_group_icon, 3, 0x409, icon_group({group_entry(16, small_icon, 7)})},
        {rt_group_icon, 4, 0x409, icon_group({group_entry(256, large_icon, 9)})},
        {rt_manifest, 2, 0x409, "<assembly/>"},
    };
    found = read(crafted_pe(more));
    EXPECT_EQ(joined(found.faults), "");
    EXPECT_EQ(get(found.icon_file, 4, 2), 1u);
    EXPECT_EQ(found.icon_file.substr(6 + 16), small_icon);
    EXPECT_EQ(found.manifest, "") << "manifest 2 is one an isolation-aware DLL uses, not the process";
}

struct damage_case {
    const char* title;
    void (*damage)(std::string* image, size_t root);
    const char* faults;            // expected, one line each
    bool icon, version, manifest;  // which parts are still taken
};

// Offsets inside the crafted resource directory: the root (16 bytes and 3
// type entries: icon, group, version, manifest sorted as given, so 4), then
// the type directories.
const damage_case damages[] = {
    {"directory outside the file", [](std::string* i, size_t) { put(i, 0x58 + 112 + 16, 0x7fff0000, 4); },
     "its resource directory is damaged\n", false, false, false},
    {"root claiming 65535 entries", [](std::string* i, size_t root) { put(i, root + 14, 0xFFFF, 2); },
     "its resource directory is damaged\n", false, false, false},
    {"group type directory past the end",
     [](std::string* i, size_t root) { put(i, root + 16 + 8 + 4, 0x80000000u | 0x7ffff0, 4); },
     "its icon group is damaged\n", false, true, true},
    {"group type entry naming data, not a directory",
     [](std::string* i, size_t root) { put(i, root + 16 + 8 + 4, get(*i, root + 16 + 8 + 4, 4) & 0x7fffffff, 4); },
     "its icon group is damaged\n", false, true, true},
    {"group type directory pointing at the root",
     [](std::string* i, size_t root) { put(i, root + 16 + 8 + 4, 0x80000000u, 4); }, "its icon group is damaged\n",
     false, true, true},
    {"group naming an icon it lacks",
     [](std::string* i, size_t) {
         size_t at = i->find(icon_group({group_entry(16, small_icon, 7), group_entry(256, large_icon, 9)}));
         put(i, at + 6 + 14 + 12, 8, 2);
     },
     "its icon group names icon 8, which it does not hold whole\n", false, true, true},
    {"group of no icons",
     [](std::string* i, size_t) {
         size_t at = i->find(icon_group({group_entry(16, small_icon, 7), group_entry(256, large_icon, 9)}));
         put(i, at + 4, 0, 2);
     },
     "its icon group is damaged\n", false, true, true},
    {"group claiming more icons than it lists",
     [](std::string* i, size_t) {
         size_t at = i->find(icon_group({group_entry(16, small_icon, 7), group_entry(256, large_icon, 9)}));
         put(i, at + 4, 40, 2);
     },
     "its icon group is damaged\n", false, true, true},
    {"version of another key", [](std::string* i, size_t) { (*i)[i->find(wide_bytes(u"VS_VERSION_INFO"))] = 'W'; },
     "its version resource is damaged\n", true, false, true},
    {"version longer than its data",
     [](std::string* i, size_t) { put(i, i->find(wide_bytes(u"VS_VERSION_INFO")) - 6, 0xFFF0, 2); },
     "its version resource is damaged\n", true, false, true},
    {"manifest data past the end",
     [](std::string* i, size_t) {
         size_t at = i->find(elevated_manifest);
         // The last data entry names the manifest: its size field follows its address.
         for (size_t e = 0; e + 8 <= at; ++e) {
             if (get(*i, e + 4, 4) == sizeof elevated_manifest - 1 && get(*i, e, 4) == 0x1000 + at - 0x200) {
                 put(i, e + 4, 0x7ffffff0, 4);
                 return;
             }
         }
     },
     "its manifest is damaged\n", true, true, false},
};

// Cases print as their titles in test output.
void PrintTo(const damage_case& c, std::ostream* os)
{
    *os << c.title;
}

class DamagedResources : public testing::TestWithParam<damage_case> { };

TEST_P(DamagedResources, LeaveOutTheDamagedPartWithAReason)
{
    const damage_case& c = GetParam();
    std::string bytes = crafted_pe(program_recipe());
    c.damage(&bytes, resource_root(bytes));
    program_resources found = read(bytes);
    EXPECT_EQ(joined(found.faults), c.faults);
    EXPECT_EQ(!found.icon_file.empty(), c.icon);
    EXPECT_EQ(!found.version.empty(), c.version);
    EXPECT_EQ(!found.manifest.empty(), c.manifest);
    if (c.icon) {
        EXPECT_TRUE(found.icon_file == expected_ico());
    }
    if (c.version) {
        EXPECT_TRUE(found.version == version_blob());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedResources, testing::ValuesIn(damages),
                         [](const testing::TestParamInfo<damage_case>& info) {
                             std::string name;
                             for (const char* p = info.param.title; *p; ++p)
                                 name += isalnum((unsigned char)*p) ? *p : '_';
                             return name;
                         });

// Every prefix of the image, and every byte of its resource directory set
// to each of a few values, reads without a crash: the bytes end where an
// inaccessible page begins, so a read past them ends the test.
TEST(ProgramResources, EveryTruncationAndByteDamageIsReadSafely)
{
    std::string whole = crafted_pe(program_recipe());
    size_t root = resource_root(whole);
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    size_t room = (whole.size() + page - 1) / page * page;
    unsigned char* area =
        (unsigned char*)mmap(nullptr, room + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(area, MAP_FAILED);
    ASSERT_EQ(mprotect(area + room, page, PROT_NONE), 0);
    auto read_at_end = [&](const std::string& bytes) {
        unsigned char* start = area + room - bytes.size();
        memcpy(start, bytes.data(), bytes.size());
        pe_image image;
        if (read_pe_image(start, bytes.size(), &image)) return program_resources{};
        return read_program_resources(start, bytes.size(), image);
    };
    // A part is taken whole or not at all.
    for (size_t size = root; size <= whole.size(); ++size) {
        program_resources found = read_at_end(whole.substr(0, size));
        EXPECT_TRUE(found.icon_file.empty() || found.icon_file == expected_ico()) << size;
        EXPECT_TRUE(found.version.empty() || found.version == version_blob()) << size;
        EXPECT_TRUE(found.manifest.empty() || found.manifest == elevated_manifest) << size;
    }
    for (size_t at = root; at < whole.size(); ++at) {
        for (unsigned char value : {0x00, 0x01, 0x7f, 0x80, 0xff}) {
            std::string damaged = whole;
            damaged[at] = (char)value;
            read_at_end(damaged);
        }
    }
    munmap(area, room + page);
}

// Packing the crafted program as MAIN.
struct packed_program {
    tool_run run;
    read_back_facts facts;
    std::string exe;
};

packed_program pack(const scratch_dir& dir, const pe_recipe& recipe, const std::vector<std::string>& options)
{
    write_file(dir / "prog.exe", crafted_pe(recipe));
    mkdir((dir / "out").c_str(), 0755);
    std::vector<std::string> args = {"-o", dir / "out/packed.exe", "--level", "1"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(dir / "prog.exe");
    packed_program packed{run_program(args), {}, ""};
    if (packed.run.status == 0) {
        packed.facts = read_back(dir / "out/packed.exe");
        packed.exe = read_file(dir / "out/packed.exe");
        for (const std::string& problem : packed.facts.problems) ADD_FAILURE() << problem;
    }
    return packed;
}

std::string bytes_at(const std::string& exe, const std::string& place)
{
    size_t colon = place.find(':');
    if (colon == std::string::npos) return "(nothing at " + place + ")";
    size_t offset = std::stoul(place.substr(0, colon)), size = std::stoul(place.substr(colon + 1));
    return offset + size <= exe.size() ? exe.substr(offset, size) : "(outside the file)";
}

TEST(ProgramResources, PackedExecutableTakesThemOverByDefault)
{
    scratch_dir dir;
    packed_program p = pack(dir, program_recipe(), {});
    ASSERT_EQ(p.run.status, 0) << p.run.err;
    EXPECT_EQ(p.run.err, "");
    EXPECT_EQ(p.facts["icon_group"], "16x16:1 256x256:2") << "the program's icons, numbered from 1";
    EXPECT_TRUE(bytes_at(p.exe, p.facts["resource.3.1.1033"]) == small_icon);
    EXPECT_TRUE(bytes_at(p.exe, p.facts["resource.3.2.1033"]) == large_icon);
    EXPECT_TRUE(bytes_at(p.exe, p.facts["resource.16.1.1033"]) == version_blob());
    EXPECT_EQ(p.facts["fixed.FileVersion"], "4.5.6.7");
    EXPECT_EQ(p.facts["fixed.ProductVersion"], "4.5.0.0");
    EXPECT_EQ(p.facts["version.ProductName"], "Prog");
    EXPECT_EQ(p.facts["version.CompanyName"], "Prog Makers");
    EXPECT_EQ(p.facts["manifest.requestedExecutionLevel"], "requireAdministrator")
        << "a program that must run elevated is started by a launcher that is elevated";
    EXPECT_EQ(p.facts["manifest.longPathAware"], "true");
    EXPECT_EQ(p.facts["manifest.identity"], "packed 1.0.0.0") << "the launcher's own identity";
}

TEST(ProgramResources, OptionsWinOverTheProgramsOwn)
{
    std::string share = VOSKAR_SHARE_DIR;
    struct option_case {
        std::vector<std::string> options;
        const char* icon_group;
        bool program_version;
        const char* level;
        const char* long_paths;
    };
    const char* own_icons = "16x16:1 256x256:2";
    const char* default_icons = "16x16:1 24x24:2 32x32:3 48x48:4 64x64:5 256x256:6";
    const option_case cases[] = {
        {{"--icon", share + "/icons/icon-32.png"}, "32x32:1", true, "requireAdministrator", "true"},
        {{"--product", "Other"}, own_icons, false, "requireAdministrator", "true"},
        {{"--product-version", "2.0"}, own_icons, false, "requireAdministrator", "true"},
        {{"--file-version", "2.0"}, own_icons, false, "requireAdministrator", "true"},
        {{"--company", "C"}, own_icons, false, "requireAdministrator", "true"},
        {{"--copyright", "C"}, own_icons, false, "requireAdministrator", "true"},
        {{"--description", "D"}, own_icons, false, "requireAdministrator", "true"},
        {{"--original-filename", "o.exe"}, own_icons, false, "requireAdministrator", "true"},
        {{"--comments", "C"}, own_icons, false, "requireAdministrator", "true"},
        {{"--execution-level", "as-invoker"}, own_icons, true, "asInvoker", "true"},
        {{"--execution-level", "highest-available"}, own_icons, true, "highestAvailable", "true"},
        {{"--no-long-paths"}, own_icons, true, "requireAdministrator", "(missing)"},
    };
    (void)default_icons;
    for (const option_case& c : cases) {
        scratch_dir dir;
        packed_program p = pack(dir, program_recipe(), c.options);
        std::string title = c.options[0];
        ASSERT_EQ(p.run.status, 0) << title << ": " << p.run.err;
        EXPECT_EQ(p.facts["icon_group"], c.icon_group) << title;
        EXPECT_EQ(bytes_at(p.exe, p.facts["resource.16.1.1033"]) == version_blob(), c.program_version) << title;
        if (!c.program_version) {
            EXPECT_NE(p.facts["version.ProductName"], "(missing)") << title;
        }
        EXPECT_EQ(p.facts["manifest.requestedExecutionLevel"], c.level) << title;
        EXPECT_EQ(p.facts["manifest.longPathAware"], c.long_paths) << title;
    }

    // A whole manifest of the user's own is taken as it is.
    scratch_dir dir;
    std::string own =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" "
        "manifestVersion=\"1.0\"/>\n";
    write_file(dir / "own.manifest", own);
    packed_program p = pack(dir, program_recipe(), {"--manifest", dir / "own.manifest"});
    ASSERT_EQ(p.run.status, 0) << p.run.err;
    EXPECT_EQ(bytes_at(p.exe, p.facts["resource.24.1.1033"]), own);
    EXPECT_EQ(p.facts["manifest.requestedExecutionLevel"], "(missing)");
}

TEST(ProgramResources, ProgramWithoutThemGetsTheDefaults)
{
    // No resources at all: the default icon and version, and the level and
    // long-path awareness Windows gives a program without a manifest.
    scratch_dir dir;
    pe_recipe bare = program_recipe();
    bare.resources = {};
    packed_program p = pack(dir, bare, {});
    ASSERT_EQ(p.run.status, 0) << p.run.err;
    EXPECT_EQ(p.facts["icon_group"], "16x16:1 24x24:2 32x32:3 48x48:4 64x64:5 256x256:6");
    EXPECT_EQ(p.facts["version.ProductName"], "packed");
    EXPECT_EQ(p.facts["manifest.requestedExecutionLevel"], "asInvoker");
    EXPECT_EQ(p.facts["manifest.longPathAware"], "(missing)");

    // A damaged group: one warning line, the default icon, the rest taken.
    scratch_dir damaged;
    pe_recipe recipe = program_recipe();
    recipe.resources[2].data = icon_group({group_entry(16, small_icon, 8)});
    p = pack(damaged, recipe, {});
    ASSERT_EQ(p.run.status, 0) << p.run.err;
    EXPECT_EQ(p.run.err, "voskar-pack: warning: program '" + damaged / "prog.exe" +
                             "': its icon group names icon 8, which it does not hold whole; the packed executable "
                             "does not take it over\n");
    EXPECT_EQ(p.facts["icon_group"], "16x16:1 24x24:2 32x32:3 48x48:4 64x64:5 256x256:6");
    EXPECT_TRUE(bytes_at(p.exe, p.facts["resource.16.1.1033"]) == version_blob());

    // An unknown execution level is not copied into the launcher's manifest.
    scratch_dir odd;
    recipe = program_recipe();
    std::string text = elevated_manifest;
    text.replace(text.find("requireAdministrator"), 20, "asRoot");
    recipe.resources[4].data = text;
    p = pack(odd, recipe, {});
    ASSERT_EQ(p.run.status, 0) << p.run.err;
    EXPECT_NE(p.run.err.find("asks for the execution level 'asRoot', which Windows does not know"), std::string::npos)
        << p.run.err;
    EXPECT_EQ(p.facts["manifest.requestedExecutionLevel"], "asInvoker");
}

TEST(ProgramResources, MainDllKeepsTheResourcesMadeFromOptions)
{
    // A DLL with resources of its own: the packed executable does not take
    // them, as before.
    scratch_dir dir;
    pe_recipe recipe = program_recipe();
    recipe.dll = true;
    recipe.exports = {"run_code"};
    write_file(dir / "app.dll", crafted_pe(recipe));
    mkdir((dir / "out").c_str(), 0755);
    tool_run run = run_program({"-o", dir / "out/app.exe", "--level", "1", dir / "app.dll"});
    ASSERT_EQ(run.status, 0) << run.err;
    read_back_facts facts = read_back(dir / "out/app.exe");
    EXPECT_EQ(facts["icon_group"], "16x16:1 24x24:2 32x32:3 48x48:4 64x64:5 256x256:6");
    EXPECT_EQ(facts["version.ProductName"], "app");
    EXPECT_EQ(facts["manifest.requestedExecutionLevel"], "asInvoker");
    EXPECT_EQ(facts["manifest.longPathAware"], "true");
}

}  // namespace
