// Input that voskar-pack refuses: one line on standard error, a non-zero
// status, and neither the output file nor any temporary left behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <zlib.h>

#include "pack_test_support.h"
#include "packer/text/windows_names.h"
#include "pe_builder.h"

namespace {

// In a message, the scratch directory with its separator.
const std::string d_placeholder = "{DIR}/";

struct bad_input_case {
    const char* title;
    // Builds the inputs below dir and returns the arguments after -o OUT.
    std::function<std::vector<std::string>(const scratch_dir& dir)> arrange;
    std::string message;  // part of the one line on standard error; d_placeholder stands for the scratch dir
    int status;
};

std::vector<std::string> app_with_file(const scratch_dir& dir, const std::string& relative)
{
    write_file(dir / "app.dll", valid_main_dll());
    write_file(dir / ("tree/" + relative), "content");
    return {dir / "app.dll", dir / "tree"};
}

std::vector<std::string> app_with_options(const scratch_dir& dir, std::vector<std::string> options)
{
    write_file(dir / "app.dll", valid_main_dll());
    options.push_back(dir / "app.dll");
    return options;
}

// A main DLL made from the default recipe as changed by edit.
std::vector<std::string> app_with_main(const scratch_dir& dir, void (*edit)(pe_recipe*))
{
    pe_recipe recipe;
    edit(&recipe);
    write_file(dir / "app.dll", crafted_pe(recipe));
    write_file(dir / "tree/readme.txt", "content");
    return {dir / "app.dll", dir / "tree"};
}

const bad_input_case bad_inputs[] = {
    {"missing main DLL", [](const scratch_dir& d) -> std::vector<std::string> { return {d / "none.dll"}; },
     "cannot read main program DLL", 1},
    {"main DLL is a directory",
     [](const scratch_dir& d) -> std::vector<std::string> {
         mkdir((d / "empty").c_str(), 0755);
         return {d / "empty"};
     },
     "is a directory", 1},
    {"missing directory",
     [](const scratch_dir& d) -> std::vector<std::string> {
         write_file(d / "app.dll", valid_main_dll());
         return {d / "app.dll", d / "none"};
     },
     "cannot read directory", 1},
    {"directory operand is a file",
     [](const scratch_dir& d) -> std::vector<std::string> {
         write_file(d / "app.dll", valid_main_dll());
         write_file(d / "file.txt", "x");
         return {d / "app.dll", d / "file.txt"};
     },
     "is not a directory", 1},
    {"less-than sign in a name", [](const scratch_dir& d) { return app_with_file(d, "a<b"); }, "< > :", 1},
    {"colon in a name", [](const scratch_dir& d) { return app_with_file(d, "c:x"); }, "< > :", 1},
    {"question mark in a directory name", [](const scratch_dir& d) { return app_with_file(d, "why?/x.txt"); },
     "< > :", 1},
    {"control character", [](const scratch_dir& d) { return app_with_file(d, "tab\there"); }, "control character", 1},
    {"backslash", [](const scratch_dir& d) { return app_with_file(d, "back\\slash"); }, "backslash", 1},
    {"device name", [](const scratch_dir& d) { return app_with_file(d, "CON"); }, "device name", 1},
    {"device name with extension", [](const scratch_dir& d) { return app_with_file(d, "nul.txt"); }, "device name",
     1},
    {"device name as directory", [](const scratch_dir& d) { return app_with_file(d, "Com1/x.txt"); }, "device name",
     1},
    {"trailing dot", [](const scratch_dir& d) { return app_with_file(d, "name."); }, "trailing dot", 1},
    {"trailing blank", [](const scratch_dir& d) { return app_with_file(d, "name "); }, "trailing dot", 1},
    {"not UTF-8", [](const scratch_dir& d) { return app_with_file(d, "bad\xFFname"); }, "not valid UTF-8", 1},
    {"names differing in case",
     [](const scratch_dir& d) -> std::vector<std::string> {
         write_file(d / "tree/Readme.txt", "a");
         return app_with_file(d, "README.TXT");
     },
     "same file on Windows", 1},
    {"directories differing in case",
     [](const scratch_dir& d) -> std::vector<std::string> {
         write_file(d / "tree/Data/x.txt", "a");
         return app_with_file(d, "data/X.TXT");
     },
     "same file on Windows", 1},
    {"same name in two directories",
     [](const scratch_dir& d) -> std::vector<std::string> {
         write_file(d / "other/readme.txt", "b");
         std::vector<std::string> args = app_with_file(d, "readme.txt");
         args.push_back(d / "other");
         return args;
     },
     "same file on Windows", 1},
    {"another file named like the main DLL", [](const scratch_dir& d) { return app_with_file(d, "APP.DLL"); },
     "same file on Windows", 1},
    {"record named like the launcher's run mark",
     [](const scratch_dir& d) { return app_with_file(d, "RunMark.LCK"); }, "keeps a file of its own", 1},
    {"directory named like the launcher's run mark",
     [](const scratch_dir& d) { return app_with_file(d, "runmark.lck/inside.txt"); }, "keeps a file of its own", 1},
    {"file where a directory is needed",
     [](const scratch_dir& d) -> std::vector<std::string> {
         write_file(d / "other/data/x.txt", "b");
         std::vector<std::string> args = app_with_file(d, "data");
         args.push_back(d / "other");
         return args;
     },
     "needs a directory", 1},
    {"record name too long for the launcher",
     [](const scratch_dir& d) {
         // 19 directories of 200 units and a name of 30: 3,849 units.
         std::string relative;
         for (int i = 0; i < 19; ++i) relative += std::string(200, (char)('a' + i)) + "/";
         return app_with_file(d, relative + "a-file-with-a-longer-name.txt");
     },
     "UTF-16 units", 1},
    {"directory loop",
     [](const scratch_dir& d) {
         std::vector<std::string> args = app_with_file(d, "sub/x.txt");
         symlink("..", (d / "tree/sub/up").c_str());
         return args;
     },
     "directory loop", 1},
    {"kit image of another build",
     [](const scratch_dir& d) {
         // The same image with one character of its identity changed.
         std::string image = read_file(std::string(VOSKAR_KIT_DIR) + "/launcher-gui.exe");
         size_t at = image.find("voskar-onefile ");
         if (at != std::string::npos) image[at + 20] ^= 1;
         write_file(d / "kit/launcher-gui.exe", image);
         return app_with_options(d, {"--runtime-dir", d / "kit"});
     },
     "is not the one this voskar-pack was built with: it was built as", 1},
    {"kit image with other build values",
     [](const scratch_dir& d) {
         std::string image = read_file(std::string(VOSKAR_KIT_DIR) + "/launcher-console.exe");
         size_t at = image.find("product_version");
         if (at != std::string::npos) image[at] = 'q';
         write_file(d / "kit/launcher-console.exe", image);
         return app_with_options(d, {"--console", "--runtime-dir", d / "kit"});
     },
     "its build value 'qroduct_version' differs", 1},
    {"kit image without a payload section",
     [](const scratch_dir& d) {
         std::string image = read_file(std::string(VOSKAR_KIT_DIR) + "/launcher-gui.exe");
         size_t at = image.find(".voskpay");
         if (at != std::string::npos) image[at + 7] = 'x';
         write_file(d / "kit/launcher-gui.exe", image);
         return app_with_options(d, {"--runtime-dir", d / "kit"});
     },
     "is not the one this voskar-pack was built with: an executable without the build values", 1},
    {"kit image that is not an executable",
     [](const scratch_dir& d) {
         write_file(d / "kit/launcher-gui.exe", "MZ but nothing more");
         return app_with_options(d, {"--runtime-dir", d / "kit"});
     },
     "is not the one this voskar-pack was built with: not a Windows executable", 1},
    {"template longer than its slot",
     [](const scratch_dir& d) {
         return app_with_options(d, {"--template", "{TEMP}\\{PID}" + std::string(4084, 'x')});
     },
     "the extraction template is 4096 UTF-16 units long; at most 4095 fit", 1},
    {"product name longer than its slot",
     [](const scratch_dir& d) {
         return app_with_options(d, {"--product", std::string(1024, 'p')});
     },
     "the product name is 1024 UTF-16 units long; at most 1023 fit", 1},
    {"runtime kit missing",
     [](const scratch_dir& d) {
         std::vector<std::string> args = app_with_file(d, "x.txt");
         args.insert(args.begin(), {"--runtime-dir", d / "no-kit"});
         return args;
     },
     "runtime kit not found", 1},
    {"raw payload missing",
     [](const scratch_dir& d) -> std::vector<std::string> {
         return {"--raw-payload", d / "none.bin"};
     },
     "cannot read raw payload", 1},
    {"raw payload of 2 GiB",
     [](const scratch_dir& d) -> std::vector<std::string> {
         // Sparse: refused before a byte of it is read.
         write_file(d / "huge.bin", "");
         EXPECT_EQ(truncate((d / "huge.bin").c_str(), 0x80000000), 0);
         return {"--raw-payload", d / "huge.bin"};
     },
     "too large for an executable: 2147483648 bytes (Windows loads executables of at most 2 GiB)", 1},
    {"output directory missing",
     [](const scratch_dir& d) -> std::vector<std::string> {
         write_file(d / "app.dll", valid_main_dll());
         return {"-o", d / "out/missing/app.exe", d / "app.dll"};
     },
     "does not exist", 1},
    {"output is a directory",
     [](const scratch_dir& d) -> std::vector<std::string> {
         mkdir((d / "out/app.exe").c_str(), 0755);
         write_file(d / "app.dll", valid_main_dll());
         return {d / "app.dll"};
     },
     "is a directory", 1},
    {"unknown template token",
     [](const scratch_dir& d) {
         return app_with_options(d, {"--template", "{TEMP}\\x_{PID}_{NOPE}"});
     },
     "unknown token {NOPE}", 1},
    {"unclosed template brace",
     [](const scratch_dir& d) {
         return app_with_options(d, {"--template", "{TEMP}\\x_{RANDOM"});
     },
     "unclosed brace", 1},
    {"icon that is no image",
     [](const scratch_dir& d) {
         write_file(d / "icon.png", "not a picture");
         return app_with_options(d, {"--icon", d / "icon.png"});
     },
     "neither a PNG image nor an .ico file", 1},
    {"icon that is not square",
     [](const scratch_dir& d) {
         std::string png = read_file(std::string(VOSKAR_SHARE_DIR) + "/icons/icon-16.png");
         png[23] = 17;  // IHDR height, and the chunk's CRC to match
         uint32_t crc = (uint32_t)crc32(0, (const unsigned char*)png.data() + 12, 17);
         for (int i = 0; i < 4; ++i) png[29 + i] = (char)(crc >> (24 - 8 * i));
         write_file(d / "tall.png", png);
         return app_with_options(d, {"--icon", d / "tall.png"});
     },
     "icons are square", 1},
    {"two icons of one size",
     [](const scratch_dir& d) {
         std::string icon = std::string(VOSKAR_SHARE_DIR) + "/icons/icon-16.png";
         return app_with_options(d, {"--icon", icon, "--icon", icon});
     },
     "both 16 pixels", 1},
    {"two icons of one pixel",
     [](const scratch_dir& d) {
         std::string png = read_file(std::string(VOSKAR_SHARE_DIR) + "/icons/icon-16.png");
         png[19] = 1;  // IHDR width and height, and the chunk's CRC to match
         png[23] = 1;
         uint32_t crc = (uint32_t)crc32(0, (const unsigned char*)png.data() + 12, 17);
         for (int i = 0; i < 4; ++i) png[29 + i] = (char)(crc >> (24 - 8 * i));
         write_file(d / "dot.png", png);
         return app_with_options(d, {"--icon", d / "dot.png", "--icon", d / "dot.png"});
     },
     "dot.png' are both 1 pixel\n", 1},
    {"build inputs missing",
     [](const scratch_dir& d) {
         return app_with_options(d, {"--share-dir", d / "no-share"});
     },
     "build inputs not found", 1},
    {"main DLL that is no PE image",
     [](const scratch_dir& d) -> std::vector<std::string> {
         write_file(d / "app.dll", "MZ but nothing more");
         return {d / "app.dll"};
     },
     "is not a PE image: it ends before its PE header", 1},
    // A file without the DLL flag is a main program that is an executable.
    {"main program for neither the windowed nor the console subsystem",
     [](const scratch_dir& d) { return app_with_main(d, [](pe_recipe* r) { r->dll = false; }); },
     "is a program for subsystem 0, not a windowed or console program\n", 1},
    {"main program for the native subsystem",
     [](const scratch_dir& d) {
         return app_with_main(d, [](pe_recipe* r) {
             r->dll = false;
             r->subsystem = 1;
         });
     },
     "is a program for subsystem 1, not a windowed or console program\n", 1},
    {"main program for ARM64",
     [](const scratch_dir& d) {
         return app_with_main(d, [](pe_recipe* r) {
             r->dll = false;
             r->subsystem = 3;
             r->machine = 0xaa64;
         });
     },
     "main program '{DIR}/app.dll' is for ARM64, not x86-64\n", 1},
    {"main program for 32-bit x86",
     [](const scratch_dir& d) {
         return app_with_main(d, [](pe_recipe* r) {
             r->dll = false;
             r->subsystem = 2;
             r->machine = 0x14c;
             r->pe32_plus = false;
         });
     },
     "main program '{DIR}/app.dll' is for x86 (32-bit), not x86-64\n", 1},
    // An assembly for any processor says x86 in its header; the reason
    // named is that it is an assembly.
    {"main program that is a .NET assembly for any processor",
     [](const scratch_dir& d) {
         return app_with_main(d, [](pe_recipe* r) {
             r->dll = false;
             r->subsystem = 3;
             r->machine = 0x14c;
             r->pe32_plus = false;
             r->clr_header = true;
         });
     },
     "is a .NET assembly: only native x86-64 programs can be packed as the main program", 1},
    {"main program that is a .NET assembly for x86-64",
     [](const scratch_dir& d) {
         return app_with_main(d, [](pe_recipe* r) {
             r->dll = false;
             r->subsystem = 3;
             r->clr_header = true;
         });
     },
     "is a .NET assembly", 1},
    {"main DLL for 32-bit x86",
     [](const scratch_dir& d) {
         return app_with_main(d, [](pe_recipe* r) {
             r->machine = 0x14c;
             r->pe32_plus = false;
         });
     },
     "is for x86 (32-bit), not x86-64", 1},
    // The x86-64 machine with the 32-bit optional header: no image Windows loads.
    {"main DLL for x86-64 with a 32-bit header",
     [](const scratch_dir& d) { return app_with_main(d, [](pe_recipe* r) { r->pe32_plus = false; }); },
     "has a 32-bit (PE32) optional header; an x86-64 DLL has the PE32+ one", 1},
    {"main DLL for ARM64",
     [](const scratch_dir& d) { return app_with_main(d, [](pe_recipe* r) { r->machine = 0xaa64; }); },
     "is for ARM64, not x86-64", 1},
    {"main DLL without run_code",
     [](const scratch_dir& d) { return app_with_main(d, [](pe_recipe* r) {
                                    r->exports = {"main", "runcode"};
                                }); },
     "exports no run_code\n", 1},
    // The name is matched whole: a longer one is another export.
    {"main DLL with a longer name only",
     [](const scratch_dir& d) { return app_with_main(d, [](pe_recipe* r) { r->exports = {"run_code_v2"}; }); },
     "exports no run_code\n", 1},
    {"main DLL with run_code in other letter case",
     [](const scratch_dir& d) { return app_with_main(d, [](pe_recipe* r) {
                                    r->exports = {"main", "Run_Code"};
                                }); },
     "exports no run_code but 'Run_Code': export names are matched in their letter case", 1},
    {"main DLL with run_code in capitals",
     [](const scratch_dir& d) { return app_with_main(d, [](pe_recipe* r) { r->exports = {"RUN_CODE"}; }); },
     "but 'RUN_CODE': export names are matched in their letter case", 1},
    {"main DLL with a GCC C++ run_code",
     [](const scratch_dir& d) {
         return app_with_main(d, [](pe_recipe* r) { r->exports = {"_Z4mainv", "_Z8run_codeiPPwPKw"}; });
     },
     "but '_Z8run_codeiPPwPKw', the C++ name of a run_code: declare it extern \"C\"", 1},
    {"main DLL with a C++ run_code in a namespace",
     [](const scratch_dir& d) {
         return app_with_main(d, [](pe_recipe* r) { r->exports = {"_ZN3app8run_codeEiPPwPKw"}; });
     },
     "declare it extern \"C\"", 1},
    {"main DLL with an MSVC C++ run_code",
     [](const scratch_dir& d) {
         return app_with_main(d, [](pe_recipe* r) { r->exports = {"?run_code@@YAHHPEAPEA_WPEB_W@Z"}; });
     },
     "but '?run_code@@YAHHPEAPEA_WPEB_W@Z', the C++ name of a run_code", 1},
    {"main DLL with another C++ function of a similar name",
     [](const scratch_dir& d) {
         return app_with_main(d, [](pe_recipe* r) { r->exports = {"_Z18run_code_and_more2v"}; });
     },
     "exports no run_code\n", 1},
    {"strict: an import nothing provides",
     [](const scratch_dir& d) {
         std::vector<std::string> args = app_with_main(d, [](pe_recipe* r) {
             r->imports = {"KERNEL32.dll", "missing.dll"};
         });
         args.insert(args.begin(), "--strict");
         return args;
     },
     "imports missing.dll, which is not packed", 1},
    {"output that is the main DLL",
     [](const scratch_dir& d) {
         std::vector<std::string> args = app_with_main(d, [](pe_recipe*) {});
         args.insert(args.begin(), {"-o", d / "app.dll"});
         return args;
     },
     "is the main program DLL '", 1},
    {"output that is a file to pack",
     [](const scratch_dir& d) {
         std::vector<std::string> args = app_with_main(d, [](pe_recipe*) {});
         args.insert(args.begin(), {"-o", d / "tree/readme.txt"});
         return args;
     },
     "tree/readme.txt' is one of the files to pack, which it would replace", 1},
    {"strict: an import packed only below a directory",
     [](const scratch_dir& d) {
         pe_recipe deep;
         deep.exports = {"deep"};
         write_file(d / "tree/lib/deep.dll", crafted_pe(deep));
         std::vector<std::string> args = app_with_main(d, [](pe_recipe* r) {
             r->imports = {"KERNEL32.dll", "DEEP.dll"};
         });
         args.insert(args.begin(), "--strict");
         return args;
     },
     "imports DEEP.dll, which is packed only below a directory (as 'lib\\deep.dll')", 1},
    {"strict: an import of an extension DLL",
     [](const scratch_dir& d) {
         pe_recipe helper;
         helper.exports = {"help"};
         helper.imports = {"absent.dll"};
         write_file(d / "tree/lib/helper.dll", crafted_pe(helper));
         std::vector<std::string> args = app_with_main(d, [](pe_recipe*) {});
         args.insert(args.begin(), "--strict");
         return args;
     },
     "helper.dll' imports absent.dll", 1},
    {"PNG icon cut short",
     [](const scratch_dir& d) {
         std::string png = read_file(std::string(VOSKAR_SHARE_DIR) + "/icons/icon-32.png");
         write_file(d / "cut.png", png.substr(0, png.size() / 2));
         return app_with_options(d, {"--icon", d / "cut.png"});
     },
     "is not a whole PNG image: a chunk runs past the end", 1},
    {"PNG icon without IEND",
     [](const scratch_dir& d) {
         std::string png = read_file(std::string(VOSKAR_SHARE_DIR) + "/icons/icon-32.png");
         write_file(d / "open.png", png.substr(0, png.size() - 12));
         return app_with_options(d, {"--icon", d / "open.png"});
     },
     "ends without an IEND chunk", 1},
    {"PNG icon with a wrong IHDR CRC",
     [](const scratch_dir& d) {
         std::string png = read_file(std::string(VOSKAR_SHARE_DIR) + "/icons/icon-32.png");
         png[32] ^= 1;
         write_file(d / "crc.png", png);
         return app_with_options(d, {"--icon", d / "crc.png"});
     },
     "the CRC of its IHDR chunk is wrong", 1},
    {"listed file with a bad name",
     [](const scratch_dir& d) {
         write_file(d / "x.txt", "x");
         write_file(d / "list.txt", d / "x.txt=data\\what?.txt\n");
         return app_with_options(d, {"--files-from", d / "list.txt"});
     },
     "list.txt:1: cannot pack '", 1},
    {"listed file with a device name",
     [](const scratch_dir& d) {
         write_file(d / "x.txt", "x");
         write_file(d / "list.txt", "\n" + d / "x.txt=aux.txt\n");
         return app_with_options(d, {"--files-from", d / "list.txt"});
     },
     "list.txt:2: cannot pack '", 1},
    {"listed line with a NUL byte",
     [](const scratch_dir& d) {
         write_file(d / "x.txt", "x");
         write_file(d / "list.txt", d / "x.txt=ok.txt\n" + d / "x.txt" + std::string("\0.bak=other.txt\n", 16));
         return app_with_options(d, {"--files-from", d / "list.txt"});
     },
     "list.txt:2: a NUL byte in the line; a file list is text, one file a line", 1},
    {"listed name that is not UTF-8",
     [](const scratch_dir& d) {
         write_file(d / "x.txt", "x");
         write_file(d / "list.txt", d / "x.txt=ok.txt\n" + d / "x.txt=bad\xFF.txt\n");
         return app_with_options(d, {"--files-from", d / "list.txt"});
     },
     "list.txt:2: the record name 'bad", 1},
    {"listed line twice",
     [](const scratch_dir& d) {
         write_file(d / "x.txt", "x");
         write_file(d / "y.txt", "y");
         write_file(d / "list.txt", d / "x.txt=x.txt\n" + d / "y.txt=y.txt\n\n" + d / "x.txt=x.txt\n");
         return app_with_options(d, {"--files-from", d / "list.txt"});
     },
     "list.txt:4: '" + d_placeholder + "x.txt' is listed twice: lines 1 and 4", 1},
    {"listed file in two lists",
     [](const scratch_dir& d) {
         write_file(d / "x.txt", "x");
         write_file(d / "a.txt", d / "x.txt=x.txt\n");
         write_file(d / "b.txt", "\n" + d / "x.txt=X.TXT\n");
         return app_with_options(d, {"--files-from", d / "a.txt", "--files-from", d / "b.txt"});
     },
     "b.txt:2: '" + d_placeholder + "x.txt' is listed twice: at " + d_placeholder + "a.txt:1 and here", 1},
    {"listed name too long for the launcher",
     [](const scratch_dir& d) {
         write_file(d / "x.txt", "x");
         std::string name;
         for (int i = 0; i < 19; ++i) name += std::string(200, (char)('a' + i)) + "\\";
         write_file(d / "list.txt", "\n\n" + d / "x.txt=" + name + "a-file-with-a-longer-name.txt\n");
         return app_with_options(d, {"--files-from", d / "list.txt"});
     },
     "list.txt:3: cannot pack '", 1},
    {"output that is a listed file",
     [](const scratch_dir& d) {
         write_file(d / "x.txt", "x");
         write_file(d / "list.txt", d / "x.txt=x.txt\n");
         std::vector<std::string> args = app_with_options(d, {"--files-from", d / "list.txt"});
         args.insert(args.begin(), {"-o", d / "x.txt"});
         return args;
     },
     "list.txt:1: the output '" + d_placeholder + "x.txt' is one of the files to pack", 1},
    {"one list given twice",
     [](const scratch_dir& d) {
         write_file(d / "x.txt", "x");
         write_file(d / "list.txt", d / "x.txt=x.txt\n");
         return app_with_options(d, {"--files-from", d / "list.txt", "--files-from", d / "list.txt"});
     },
     "list.txt:1: '" + d_placeholder + "x.txt' is listed twice: the list '" + d_placeholder +
         "list.txt' is given twice",
     1},
    {"two listed files of one name",
     [](const scratch_dir& d) {
         write_file(d / "x.txt", "x");
         write_file(d / "y.txt", "y");
         write_file(d / "list.txt", d / "x.txt=data\\name\n" + d / "y.txt=DATA/Name\n");
         return app_with_options(d, {"--files-from", d / "list.txt"});
     },
     "list.txt:2: the record name 'DATA\\Name' is given at line 1 already (for '", 1},
    {"listed file where a listed directory is needed",
     [](const scratch_dir& d) {
         write_file(d / "x.txt", "x");
         write_file(d / "list.txt", d / "x.txt=data/x.txt\n" + d / "x.txt=Data\n");
         return app_with_options(d, {"--files-from", d / "list.txt"});
     },
     "list.txt:2: 'Data' is a file, but 'data\\x.txt' needs a directory of that name (see line 1)", 1},
    {"listed file that a directory packs too",
     [](const scratch_dir& d) {
         std::vector<std::string> args = app_with_file(d, "readme.txt");
         write_file(d / "list.txt", "\n" + d / "tree/readme.txt=readme.txt\n");
         args.insert(args.begin(), {"--files-from", d / "list.txt"});
         return args;
     },
     "list.txt:2: '" + d_placeholder + "tree/readme.txt' is packed twice, as 'readme.txt'", 1},
    {"listed file missing",
     [](const scratch_dir& d) {
         write_file(d / "list.txt", d / "gone.txt=gone.txt\n");
         return app_with_options(d, {"--files-from", d / "list.txt"});
     },
     "list.txt:1: cannot read", 1},
    {"listed directory",
     [](const scratch_dir& d) {
         mkdir((d / "sub").c_str(), 0755);
         write_file(d / "list.txt", d / "sub=sub\n");
         return app_with_options(d, {"--files-from", d / "list.txt"});
     },
     "is not a regular file", 1},
    {"listed file named by an absolute path",
     [](const scratch_dir& d) {
         write_file(d / "x.txt", "x");
         write_file(d / "list.txt", d / "x.txt\n");
         return app_with_options(d, {"--files-from", d / "list.txt"});
     },
     "cannot name its record", 1},
    {"listed source with a '..' component and no record name",
     [](const scratch_dir& d) {
         write_file(d / "x.txt", "x");
         write_file(d / "list.txt", "sub/../x.txt\n");
         return app_with_options(d, {"--files-from", d / "list.txt"});
     },
     "list.txt:1: 'sub/../x.txt' cannot name its record", 1},
    {"listed name leaving the directory",
     [](const scratch_dir& d) {
         write_file(d / "x.txt", "x");
         write_file(d / "list.txt", d / "x.txt=..\\x.txt\n");
         return app_with_options(d, {"--files-from", d / "list.txt"});
     },
     "has an empty, '.' or '..' component", 1},
    {"listed name that a directory also gives",
     [](const scratch_dir& d) {
         std::vector<std::string> args = app_with_file(d, "readme.txt");
         write_file(d / "other.txt", "other");
         write_file(d / "list.txt", d / "other.txt=README.TXT\n");
         args.insert(args.begin(), {"--files-from", d / "list.txt"});
         return args;
     },
     "list.txt:1: '" + d_placeholder + "tree/readme.txt' and '" + d_placeholder +
         "other.txt' would be the same file on Windows",
     1},
    {"file list missing",
     [](const scratch_dir& d) {
         return app_with_options(d, {"--files-from", d / "none.txt"});
     },
     "cannot read file list", 1},
    {"no main DLL", [](const scratch_dir&) { return std::vector<std::string>{}; }, "no main program DLL", 2},
    {"unknown option",
     [](const scratch_dir& d) -> std::
                                  vector<std::string> {
                                      write_file(d / "app.dll", valid_main_dll());
                                      return {"--frobnicate", d / "app.dll"};
                                  },
     "unknown option", 2},
    {"level out of range",
     [](const scratch_dir& d) -> std::
                                  vector<std::string> {
                                      write_file(d / "app.dll", valid_main_dll());
                                      return {"--level", "23", d / "app.dll"};
                                  },
     "--level takes", 2},
    {"option without value", [](const scratch_dir&) { return std::vector<std::string>{"--level"}; }, "needs a value",
     2},
};

void PrintTo(const bad_input_case& c, std::ostream* out)
{
    *out << c.title;
}

class BadInput : public testing::TestWithParam<bad_input_case> { };

TEST_P(BadInput, OneLineNonZeroStatusNoOutput)
{
    const bad_input_case& c = GetParam();
    scratch_dir dir;
    mkdir((dir / "out").c_str(), 0755);
    std::vector<std::string> args = {"-o", dir / "out/app.exe"};
    // The kit and the build inputs of this build; a case may name others,
    // as a later option wins.
    args.insert(args.end(), {"--runtime-dir", VOSKAR_KIT_DIR, "--share-dir", VOSKAR_SHARE_DIR});
    std::vector<std::string> rest = c.arrange(dir);
    args.insert(args.end(), rest.begin(), rest.end());
    std::vector<std::string> before = list_dir(dir / "out");

    tool_run run = run_in_child(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    ASSERT_FALSE(run.err.empty());
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "exactly one line: " << run.err;
    std::string message = c.message;
    for (size_t at = message.find(d_placeholder); at != std::string::npos; at = message.find(d_placeholder, at))
        message.replace(at, d_placeholder.size(), dir.path + "/");
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    EXPECT_EQ(run.err.compare(0, 13, "voskar-pack: "), 0) << run.err;
    EXPECT_EQ(list_dir(dir / "out"), before) << "nothing left in the output directory";
}

INSTANTIATE_TEST_SUITE_P(Table, BadInput, testing::ValuesIn(bad_inputs),
                         [](const testing::TestParamInfo<bad_input_case>& info) {
                             std::string name;
                             for (const char* p = info.param.title; *p; ++p)
                                 name += isalnum((unsigned char)*p) ? *p : '_';
                             return name;
                         });

struct name_case {
    std::u16string name;
    bool accepted;
};

TEST(WindowsNames, FaultsAndNearMisses)
{
    const name_case cases[] = {
        {u"plain.txt", true},
        {u"con1", true},
        {u"console.txt", true},
        {u"COM10", true},
        {u"lpt", true},
        {u"a.b.c", true},
        {u" leading", true},
        {u".hidden", true},
        {u"\u00E9t\u00E9", true},
        {u"x\u00B9", true},
        {std::u16string(255, u'n'), true},
        {u"", false},
        {u".", false},
        {u"..", false},
        {u"CON", false},
        {u"con.txt", false},
        {u"Nul", false},
        {u"aux .log", false},
        {u"PRN.a.b", false},
        {u"COM0", false},
        {u"com9", false},
        {u"LPT1.dat", false},
        {u"COM\u00B9", false},
        {u"CONIN$", false},
        {u"conout$.x", false},
        {u"end.", false},
        {u"end ", false},
        {u"a\x1f", false},
        {u"a>b", false},
        {u"a\"b", false},
        {u"a|b", false},
        {u"a*b", false},
        {u"a\\b", false},
        {std::u16string(256, u'n'), false},
    };
    for (const name_case& c : cases) {
        const char* fault = windows_name_fault(c.name);
        EXPECT_EQ(fault == nullptr, c.accepted)
            << std::string(c.name.begin(), c.name.end()) << ": " << (fault ? fault : "accepted");
    }
}

TEST(WindowsNames, KeysFoldLetterCase)
{
    EXPECT_EQ(windows_name_key(u"ReadMe.TXT"), windows_name_key(u"readme.txt"));
    EXPECT_EQ(windows_name_key(u"\u00E9T\u00C9"), windows_name_key(u"\u00C9t\u00E9"));
    EXPECT_NE(windows_name_key(u"a1"), windows_name_key(u"a2"));
}

}  // namespace
