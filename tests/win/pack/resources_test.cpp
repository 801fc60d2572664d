// Reads the resources of packed executables back, as Windows sees them, and
// checks the subsystem of the console variant and that it runs, also when
// signed after packing.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "tests/win/support/support.h"

namespace {

// A packed executable loaded as data, for its resources.
struct resource_module {
    explicit resource_module(const std::wstring& path)
        : module(LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE))
    {
    }
    ~resource_module()
    {
        if (module) FreeLibrary(module);
    }
    HMODULE module;
};

std::string resource_bytes(HMODULE module, WORD id, LPCWSTR type)
{
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), type);
    if (!found) return "";
    HGLOBAL loaded = LoadResource(module, found);
    const char* data = (const char*)LockResource(loaded);
    return data ? std::string(data, SizeofResource(module, found)) : "";
}

#pragma pack(push, 2)
struct group_icon_entry {
    BYTE width;  // 0 for 256
    BYTE height;
    BYTE colors;
    BYTE reserved;
    WORD planes;
    WORD bit_count;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)
static_assert(sizeof(group_icon_entry) == 14);

uint32_t big_endian_32(const std::string& bytes, size_t at)
{
    return (uint32_t)(unsigned char)bytes[at] << 24 | (uint32_t)(unsigned char)bytes[at + 1] << 16 |
           (uint32_t)(unsigned char)bytes[at + 2] << 8 | (uint32_t)(unsigned char)bytes[at + 3];
}

// Edge lengths of the icons in group 1, each checked to be a whole PNG
// image of the size its group entry gives.
std::vector<unsigned> png_icon_sizes(const std::wstring& exe)
{
    resource_module image(exe);
    EXPECT_NE(image.module, nullptr) << GetLastError();
    std::vector<unsigned> sizes;
    if (!image.module) return sizes;
    std::string group = resource_bytes(image.module, 1, RT_GROUP_ICON);
    if (group.size() < 6) {
        ADD_FAILURE() << "no icon group 1";
        return sizes;
    }
    WORD type = *(const WORD*)(group.data() + 2);
    WORD count = *(const WORD*)(group.data() + 4);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(group.size(), 6 + count * sizeof(group_icon_entry));
    for (WORD i = 0; i < count && 6 + (i + 1) * sizeof(group_icon_entry) <= group.size(); ++i) {
        const group_icon_entry* entry = (const group_icon_entry*)(group.data() + 6) + i;
        std::string icon = resource_bytes(image.module, entry->id, RT_ICON);
        EXPECT_EQ(icon.size(), entry->bytes);
        if (icon.size() < 24 || icon.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) != 0) {
            ADD_FAILURE() << "icon " << entry->id << " is not a PNG image";
            continue;
        }
        unsigned size = entry->width ? entry->width : 256;
        EXPECT_EQ(big_endian_32(icon, 16), size);
        EXPECT_EQ(big_endian_32(icon, 20), size);
        sizes.push_back(size);
    }
    return sizes;
}

std::wstring version_value(const std::vector<char>& block, const std::wstring& key)
{
    std::wstring path = L"\\StringFileInfo\\040904b0\\" + key;
    wchar_t* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), path.c_str(), (void**)&value, &length) || !value)
        return L"<missing " + key + L">";
    return std::wstring(value);
}

WORD pe_subsystem(const std::wstring& exe)
{
    std::string bytes = read_file_bytes(exe);
    if (bytes.size() < 0x200 || bytes.compare(0, 2, "MZ") != 0) return 0;
    DWORD pe = *(const DWORD*)(bytes.data() + 0x3C);
    if (pe + sizeof(IMAGE_NT_HEADERS64) > bytes.size()) return 0;
    const IMAGE_NT_HEADERS64* headers = (const IMAGE_NT_HEADERS64*)(bytes.data() + pe);
    if (headers->Signature != IMAGE_NT_SIGNATURE || headers->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
        return 0;
    return headers->OptionalHeader.Subsystem;
}

TEST(PackResources, DefaultIconGroupHoldsSixPngIcons)
{
    EXPECT_EQ(png_icon_sizes(voskar_fixture_path(L"pack_resources.exe")),
              (std::vector<unsigned>{16, 24, 32, 48, 64, 256}));
}

TEST(PackResources, GivenPngIconsMakeTheGroupSmallestFirst)
{
    EXPECT_EQ(png_icon_sizes(voskar_fixture_path(L"pack_icons.exe")), (std::vector<unsigned>{16, 32}));
}

TEST(PackResources, VersionResourceCarriesTheGivenStrings)
{
    std::wstring exe = voskar_fixture_path(L"pack_resources.exe");
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &handle);
    ASSERT_GT(size, 0u) << GetLastError();
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, block.data()));

    EXPECT_EQ(version_value(block, L"ProductName"), L"Voskar Resource Test");
    EXPECT_EQ(version_value(block, L"FileDescription"), L"Reads its resources back");
    EXPECT_EQ(version_value(block, L"CompanyName"), L"Voskar \u00c9tudes");
    EXPECT_EQ(version_value(block, L"LegalCopyright"), L"\u00a9 2026 Voskar");
    EXPECT_EQ(version_value(block, L"Comments"), L"packed for a test");
    EXPECT_EQ(version_value(block, L"ProductVersion"), L"3.1.4-rc1");
    EXPECT_EQ(version_value(block, L"FileVersion"), L"2.7.1.8");
    EXPECT_EQ(version_value(block, L"OriginalFilename"), L"pack_resources.exe");
    EXPECT_EQ(version_value(block, L"InternalName"), L"pack_resources");

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", (void**)&fixed, &length));
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, (2u << 16) | 7u);
    EXPECT_EQ(fixed->dwFileVersionLS, (1u << 16) | 8u);
    EXPECT_EQ(fixed->dwProductVersionMS, (3u << 16) | 1u);
    EXPECT_EQ(fixed->dwProductVersionLS, 4u << 16);
    EXPECT_EQ(fixed->dwFileType, (DWORD)VFT_APP);
}

TEST(PackResources, ManifestIsTheApplicationManifest)
{
    resource_module image(voskar_fixture_path(L"pack_resources.exe"));
    ASSERT_NE(image.module, nullptr) << GetLastError();
    std::string manifest = resource_bytes(image.module, 1, RT_MANIFEST);
    ASSERT_FALSE(manifest.empty());
    for (const char* part : {
             "name=\"Voskar_Resource_Test\" version=\"3.1.4.0\"",  // the product's identity
             "{e2011457-1546-43c5-a5fe-008deee3d3f0}",             // Vista
             "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",             // 7
             "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",             // 8
             "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",             // 8.1
             "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",             // 10
             "<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true</longPathAware>",
             "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
             "<requestedExecutionLevel level=\"asInvoker\"",
         })
        EXPECT_NE(manifest.find(part), std::string::npos) << part;
}

// An ordinary program as MAIN: the packed executable shows the program's
// own icons and version strings through the system's functions, and asks
// for the program's execution level.
TEST(PackResources, ExecutableMainLendsItsOwnResources)
{
    const std::wstring exe = voskar_fixture_path(L"pack_program_own.exe");
    const std::wstring program = voskar_fixture_path(L"elevated_program.exe");
    EXPECT_EQ(png_icon_sizes(exe), (std::vector<unsigned>{48, 16})) << "the program's group, in its order";
    {
        resource_module packed(exe), own(program);
        ASSERT_NE(packed.module, nullptr) << GetLastError();
        ASSERT_NE(own.module, nullptr) << GetLastError();
        EXPECT_TRUE(resource_bytes(packed.module, 1, RT_VERSION) == resource_bytes(own.module, 1, RT_VERSION));
        std::string manifest = resource_bytes(packed.module, 1, RT_MANIFEST);
        EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"requireAdministrator\""), std::string::npos)
            << manifest;
    }
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &handle);
    ASSERT_GT(size, 0u) << GetLastError();
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, block.data()));
    EXPECT_EQ(version_value(block, L"ProductName"), L"Elevated Program");
    EXPECT_EQ(version_value(block, L"CompanyName"), L"Elevated Makers");
    EXPECT_EQ(version_value(block, L"FileVersion"), L"4.5.6.7");

    EXPECT_EQ(png_icon_sizes(voskar_fixture_path(L"pack_program_overridden.exe")), (std::vector<unsigned>{32}))
        << "--icon wins";
}

TEST(PackConsole, ConsoleVariantIsAConsoleProgramAndRuns)
{
    std::wstring console = voskar_fixture_path(L"pack_console.exe");
    EXPECT_EQ(pe_subsystem(console), IMAGE_SUBSYSTEM_WINDOWS_CUI);
    EXPECT_EQ(pe_subsystem(voskar_fixture_path(L"pack_resources.exe")), IMAGE_SUBSYSTEM_WINDOWS_GUI);

    std::wstring dir = make_test_dir(L"pack_console");
    std::wstring temp = dir + L"\\temp";
    make_directories(temp);
    std::wstring report_path = dir + L"\\report.txt";
    env_changes env = temp_env(temp);
    env.push_back(env_set(L"PROBE_REPORT", report_path));
    env.push_back(env_set(L"PROBE_STDOUT", L"console says hi"));
    env.push_back(env_set(L"PROBE_EXIT", L"5"));
    process_result r = run_process(console, build_command_line({console, L"one", L"two words"}), env);

    EXPECT_EQ(r.exit_code, 5u) << "stderr: " << r.err;
    EXPECT_EQ(r.out, "console says hi");
    probe_report report = read_probe_report(report_path);
    ASSERT_EQ(report.argc, 3);
    EXPECT_EQ(report.argv[2], L"two words");
    EXPECT_EQ(list_tree(temp), std::vector<std::wstring>{}) << "extraction directory removed";
}

}  // namespace

TEST(PackConsole, SampleApplicationRunsAsAConsoleProgram)
{
    std::wstring hello = voskar_fixture_path(L"pack_hello_console.exe");
    EXPECT_EQ(pe_subsystem(hello), IMAGE_SUBSYSTEM_WINDOWS_CUI);

    std::wstring temp = make_test_dir(L"pack_hello_console");
    process_result r = run_process(hello, build_command_line({hello, L"first", L"second word"}), temp_env(temp));

    EXPECT_EQ(r.exit_code, 0u) << "stderr: " << r.err;
    for (const char* part : {"argv[1] = first", "argv[2] = second word", "VOSKAR_ORIGINAL_ARGV0 = ", "greeting: "})
        EXPECT_NE(r.out.find(part), std::string::npos) << part << " in:\n" << r.out;
    EXPECT_EQ(list_tree(temp), std::vector<std::wstring>{}) << "extraction directory removed";
}

TEST(PackSigned, SignedSampleApplicationRunsAndCleansUp)
{
    // Signed after packing: the certificate table follows the sections and
    // the launcher still finds its payload inside the image.
    std::wstring signed_exe = voskar_fixture_path(L"pack_hello_signed.exe");
    std::wstring temp = make_test_dir(L"pack_hello_signed");
    process_result r =
        run_process(signed_exe, build_command_line({signed_exe, L"signed", L"two words"}), temp_env(temp));

    EXPECT_EQ(r.exit_code, 0u) << "stderr: " << r.err;
    for (const char* part : {"argv[1] = signed", "argv[2] = two words", "greeting: "})
        EXPECT_NE(r.out.find(part), std::string::npos) << part << " in:\n" << r.out;
    EXPECT_EQ(list_tree(temp), std::vector<std::wstring>{}) << "extraction directory removed";
}
