#include "packer/inputs/dll_check.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>

#include "packer/host/host_system.h"
#include "packer/host/tool_failure.h"
#include "packer/inputs/pe_reader.h"
#include "packer/inputs/system_dlls.h"
#include "packer/text/utf16_text.h"
#include "packer/text/windows_names.h"

namespace {

// Reads the PE image at path; returns the reader's fault, or nullptr.
// The file is viewed, mapped where the system can, so that large DLLs cost
// no copy.
const char* read_image_file(const std::string& path, pe_image* image)
{
    int fd = open(path.c_str(), O_RDONLY);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0) fail("cannot read '%s': %s", path.c_str(), strerror(errno));
    size_t size = static_cast<size_t>(info.st_size);
    if (size == 0) {
        close(fd);
        return "it is empty";
    }
    const unsigned char* bytes = read_only_view(fd, size);
    if (!bytes) fail("cannot read '%s': %s", path.c_str(), strerror(errno));
    close(fd);
    return read_pe_image(bytes, size, image);
}

bool ends_with_dll(const std::u16string& name)
{
    std::string text = utf16_to_utf8(name);
    return text.size() > 4 && strcasecmp(text.c_str() + text.size() - 4, ".dll") == 0;
}

// The file name part of a record name, as the key Windows compares by.
std::u16string file_name_key(const std::u16string& name)
{
    size_t slash = name.find_last_of(u'\\');
    return windows_name_key(slash == std::u16string::npos ? name : name.substr(slash + 1));
}

// Whether an export is a C++ function named run_code, as a compiler
// decorates it when it lacks extern "C": "_Z8run_codeiPPwPKw" (GCC and
// Clang, also inside a namespace: "_ZN3app8run_codeE...") or
// "?run_code@@YAHHPEAPEA_WPEB_W@Z" (MSVC).
bool is_cxx_name_of_run_code(const std::string& name)
{
    if (name.compare(0, 10, "?run_code@") == 0) return true;
    if (name.compare(0, 2, "_Z") != 0) return false;
    // The length prefix 8 must stand alone: "_Z18run_code_and_more" is
    // another function.
    for (size_t at = name.find("8run_code", 2); at != std::string::npos; at = name.find("8run_code", at + 1)) {
        if (!isdigit(static_cast<unsigned char>(name[at - 1]))) return true;
    }
    return false;
}

}  // namespace

main_program_kind main_program_kind_of(const pack_record& main)
{
    pe_image image;
    if (read_image_file(main.source, &image)) return main_program_kind::dll;
    return image.is_dll ? main_program_kind::dll : main_program_kind::executable;
}

uint16_t check_main_executable(const pack_record& main)
{
    const char* path = main.source.c_str();
    pe_image image;
    if (const char* fault = read_image_file(main.source, &image)) {
        fail("main program '%s' is not a PE image: %s", path, fault);
    }
    // Before the machine: an assembly for any processor says x86 in its
    // header, which would name the wrong reason.
    if (image.has_clr_header) {
        fail("main program '%s' is a .NET assembly: only native x86-64 programs can be packed as the main "
             "program (pack the application's native host .exe, if it has one)",
             path);
    }
    if (image.machine != pe_machine_x86_64 || !image.is_pe32_plus) {
        fail("main program '%s' is for %s, not x86-64", path, pe_machine_name(image.machine).c_str());
    }
    if (image.subsystem != pe_subsystem_windows_gui && image.subsystem != pe_subsystem_windows_console) {
        fail("main program '%s' is a program for subsystem %u, not a windowed or console program", path,
             static_cast<unsigned>(image.subsystem));
    }
    return image.subsystem;
}

void check_main_dll(const pack_record& main)
{
    const char* path = main.source.c_str();
    pe_image image;
    if (const char* fault = read_image_file(main.source, &image)) {
        fail("main program DLL '%s' is not a PE image: %s", path, fault);
    }
    if (!image.is_dll) fail("main program DLL '%s' is not a DLL but a program; build it with -shared", path);
    if (image.machine != pe_machine_x86_64) {
        fail("main program DLL '%s' is for %s, not x86-64", path, pe_machine_name(image.machine).c_str());
    }
    if (!image.is_pe32_plus) {
        fail("main program DLL '%s' has a 32-bit (PE32) optional header; an x86-64 DLL has the PE32+ one", path);
    }
    // The launcher finds the entry by its exact name, as GetProcAddress
    // does: a longer name that starts with it ("run_code_v2") is another
    // export.
    for (const std::string& name : image.exports) {
        if (name == "run_code") return;
    }
    for (const std::string& name : image.exports) {
        if (is_cxx_name_of_run_code(name)) {
            fail("main program DLL '%s' exports no run_code but '%s', the C++ name of a run_code: declare it "
                 "extern \"C\" (as VOSKAR_MAIN of voskar/app.h does) so that it is exported as run_code",
                 path, name.c_str());
        }
    }
    for (const std::string& name : image.exports) {
        if (strcasecmp(name.c_str(), "run_code") == 0) {
            fail("main program DLL '%s' exports no run_code but '%s': export names are matched in their letter "
                 "case; name the function run_code, in lower case",
                 path, name.c_str());
        }
    }
    fail("main program DLL '%s' exports no run_code", path);
}

bool built_with_narrow_main(const pack_record& main)
{
    pe_image image;
    if (read_image_file(main.source, &image)) return false;
    for (const std::string& name : image.exports) {
        if (name == narrow_main_export) return true;
    }
    return false;
}

void check_dll_imports(const std::vector<pack_record>& records, bool strict)
{
    // Where each DLL name is packed: any record of that file name, and the
    // one at the top level (beside the main DLL), if there is one.
    std::map<std::u16string, size_t> anywhere, top_level;
    for (size_t i = 0; i < records.size(); ++i) {
        std::u16string key = file_name_key(records[i].name);
        anywhere.emplace(key, i);
        if (records[i].name.find(u'\\') == std::u16string::npos) top_level.emplace(key, i);
    }

    // The imports of the main DLL and of every record named like a DLL.
    std::vector<std::vector<std::string>> imports(records.size());
    std::vector<bool> readable(records.size(), false);
    std::vector<const char*> faults(records.size(), nullptr);
    for (size_t i = 0; i < records.size(); ++i) {
        if (i > 0 && !ends_with_dll(records[i].name)) continue;
        pe_image image;
        faults[i] = read_image_file(records[i].source, &image);
        if (faults[i]) continue;
        imports[i] = image.imports;
        readable[i] = true;
    }

    // The DLLs that load with the main DLL: it and, one after another, the
    // packed DLLs they import. Windows looks for those only beside the main
    // DLL (the extraction directory itself) and in System32; a DLL the
    // application loads later by its path may find its own beside it.
    std::vector<bool> with_main(records.size(), false);
    std::vector<size_t> pending = {0};
    with_main[0] = true;
    while (!pending.empty()) {
        size_t i = pending.back();
        pending.pop_back();
        for (const std::string& import : imports[i]) {
            std::u16string wide;
            if (!utf8_to_utf16(import, &wide)) wide.assign(import.begin(), import.end());
            auto found = top_level.find(windows_name_key(wide));
            if (found != top_level.end() && readable[found->second] && !with_main[found->second]) {
                with_main[found->second] = true;
                pending.push_back(found->second);
            }
        }
    }

    for (size_t i = 0; i < records.size(); ++i) {
        const pack_record& record = records[i];
        if (faults[i]) {
            warn("'%s' is named like a DLL but is not a PE image (%s); its imports are not checked",
                 record.source.c_str(), faults[i]);
        }
        std::set<std::u16string> reported;
        for (const std::string& import : imports[i]) {
            std::u16string wide;
            if (!utf8_to_utf16(import, &wide)) wide.assign(import.begin(), import.end());
            std::u16string key = windows_name_key(wide);
            if (is_system_dll(import) || !reported.insert(key).second) continue;
            if (with_main[i] ? top_level.count(key) : anywhere.count(key)) continue;
            auto below = anywhere.find(key);
            if (below != anywhere.end()) {
                std::string where = utf16_to_utf8(records[below->second].name);
                if (strict) {
                    fail("'%s' imports %s, which is packed only below a directory (as '%s'), where Windows does "
                         "not look for it",
                         record.source.c_str(), import.c_str(), where.c_str());
                }
                warn("'%s' imports %s, which is packed only below a directory (as '%s'): Windows looks for the "
                     "DLLs that load with the main program only beside it and in System32, so the application will "
                     "fail to start; pack it beside the main program",
                     record.source.c_str(), import.c_str(), where.c_str());
                continue;
            }
            if (strict) {
                fail("'%s' imports %s, which is not packed and not a part of every Windows system",
                     record.source.c_str(), import.c_str());
            }
            warn("'%s' imports %s, which is not packed and not a part of every Windows system: the "
                 "application will fail to start where it is missing",
                 record.source.c_str(), import.c_str());
        }
    }
}
