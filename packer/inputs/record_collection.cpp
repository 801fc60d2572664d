#include "packer/inputs/record_collection.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <utility>

#include "packer/host/host_system.h"
#include "packer/host/path_text.h"
#include "packer/host/tool_failure.h"
#include "packer/text/utf16_text.h"
#include "packer/text/windows_names.h"
#include "rules/payload_container.h"
#include "rules/record_name_rule.h"

namespace {

struct walk_state {
    entry_identity main_dll;  // skipped when met below a dir
    bool has_output;          // the output exists already
    entry_identity output;    // skipped wherever it is met, when an earlier pack wrote it
    std::string output_path;
    std::vector<entry_identity> ancestors;  // directories being walked, for loop detection
    std::vector<pack_record>* records;
};

// Whether the file at path is an executable that voskar-pack wrote. Read
// into memory and let go, not mapped: Windows refuses to replace a file
// that a mapping still holds, and this one is about to be replaced.
bool is_packed_executable(const std::string& path)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return false;
    std::string bytes;
    char buffer[1 << 16];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) != 0) bytes.append(buffer, got);
    const bool failed = ferror(file) != 0;
    fclose(file);
    container_location container;
    return !failed && !bytes.empty() &&
           find_payload_container(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &container);
}

// The main DLL is packed once, first; the executable being written, left by
// an earlier pack inside a directory being packed, never. Any other file in
// the output's place would be lost to it: that is refused.
bool already_taken(const walk_state& state, const entry_identity& identity, const std::string& where = "")
{
    if (same_entry(state.main_dll, identity)) return true;
    if (!state.has_output || !same_entry(state.output, identity)) return false;
    if (!is_packed_executable(state.output_path)) {
        fail("%sthe output '%s' is one of the files to pack, which it would replace; give another output",
             where.empty() ? "" : (where + ": ").c_str(), state.output_path.c_str());
    }
    return true;
}

void check_readable(const std::string& path, const char* what)
{
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) fail("cannot read %s '%s': %s", what, path.c_str(), strerror(errno));
    close(fd);
}

std::u16string checked_component(const std::string& component, const std::string& source)
{
    std::u16string wide;
    if (!utf8_to_utf16(component, &wide)) {
        fail("cannot pack '%s': the name '%s' is not valid UTF-8", source.c_str(), component.c_str());
    }
    if (const char* fault = windows_name_fault(wide)) {
        fail("cannot pack '%s': the name '%s' has %s", source.c_str(), component.c_str(), fault);
    }
    return wide;
}

void add_file(walk_state* state, const std::string& source, const std::vector<std::string>& components, uint64_t size)
{
    check_readable(source, "file");
    pack_record record{source, u"", size};
    for (const std::string& component : components) {
        if (!record.name.empty()) record.name.push_back(u'\\');
        record.name += checked_component(component, source);
    }
    state->records->push_back(std::move(record));
}

void walk_directory(walk_state* state, const std::string& path, std::vector<std::string>* components)
{
    DIR* directory = opendir(path.c_str());
    if (!directory) fail("cannot read directory '%s': %s", path.c_str(), strerror(errno));
    std::vector<std::string> names;
    errno = 0;
    while (dirent* entry = readdir(directory)) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
        errno = 0;
    }
    if (errno != 0) fail("cannot read directory '%s': %s", path.c_str(), strerror(errno));
    closedir(directory);
    // Records are files: a directory with nothing in it cannot travel, and
    // an application that expects it should make it at run time.
    if (names.empty()) warn("skipping empty directory '%s': packed executables hold files only", path.c_str());
    // Bytewise order: the same on every machine, whatever the locale.
    std::sort(names.begin(), names.end());

    for (const std::string& name : names) {
        std::string child = joined_path(path, name);
        struct stat info;
        if (stat(child.c_str(), &info) != 0) fail("cannot read '%s': %s", child.c_str(), strerror(errno));
        components->push_back(name);
        if (S_ISDIR(info.st_mode)) {
            entry_identity identity = identity_of(child.c_str(), info);
            for (const entry_identity& ancestor : state->ancestors) {
                if (same_entry(ancestor, identity)) {
                    fail("cannot pack '%s': a symbolic link makes a directory loop", child.c_str());
                }
            }
            state->ancestors.push_back(identity);
            walk_directory(state, child, components);
            state->ancestors.pop_back();
        } else if (S_ISREG(info.st_mode)) {
            if (!already_taken(*state, identity_of(child.c_str(), info))) {
                add_file(state, child, *components, static_cast<uint64_t>(info.st_size));
            }
        } else {
            warn("skipping '%s': not a regular file", child.c_str());
        }
        components->pop_back();
    }
}

}  // namespace

std::vector<pack_record> collect_records(const std::string& main_dll, const std::vector<std::string>& dirs,
                                         const std::vector<listed_file>& listed, const std::string& output)
{
    std::vector<pack_record> records;
    struct stat info;
    if (stat(main_dll.c_str(), &info) != 0) {
        fail("cannot read main program DLL '%s': %s", main_dll.c_str(), strerror(errno));
    }
    if (S_ISDIR(info.st_mode)) {
        fail("main program DLL '%s' is a directory; the first argument names the DLL that exports run_code",
             main_dll.c_str());
    }
    if (!S_ISREG(info.st_mode)) fail("main program DLL '%s' is not a regular file", main_dll.c_str());
    check_readable(main_dll, "main program DLL");
    std::string file_name = file_name_of(main_dll);
    records.push_back({main_dll, checked_component(file_name, main_dll), static_cast<uint64_t>(info.st_size)});

    walk_state state{identity_of(main_dll.c_str(), info), false, {}, output, {}, &records};
    struct stat output_info;
    if (!output.empty() && stat(output.c_str(), &output_info) == 0 && S_ISREG(output_info.st_mode)) {
        state.has_output = true;
        state.output = identity_of(output.c_str(), output_info);
        if (same_entry(state.main_dll, state.output)) {
            fail("the output '%s' is the main program DLL '%s', which it would replace; give another output",
                 output.c_str(), main_dll.c_str());
        }
    }
    for (const std::string& dir : dirs) {
        struct stat dir_info;
        if (stat(dir.c_str(), &dir_info) != 0) fail("cannot read directory '%s': %s", dir.c_str(), strerror(errno));
        if (!S_ISDIR(dir_info.st_mode)) {
            fail("'%s' is not a directory; give the main program DLL once, then directories", dir.c_str());
        }
        std::string root = without_trailing_separators(dir);
        std::vector<std::string> components;
        state.ancestors.assign(1, identity_of(dir.c_str(), dir_info));
        walk_directory(&state, root, &components);
    }
    for (const listed_file& file : listed) {
        struct stat file_info;
        if (stat(file.source.c_str(), &file_info) != 0) {
            fail("%s: cannot read '%s': %s", file.where.c_str(), file.source.c_str(), strerror(errno));
        }
        if (!S_ISREG(file_info.st_mode)) {
            fail("%s: '%s' is not a regular file", file.where.c_str(), file.source.c_str());
        }
        if (already_taken(state, identity_of(file.source.c_str(), file_info), file.where)) continue;
        std::vector<std::string> components;
        for (size_t start = 0;;) {
            size_t end = file.name.find('\\', start);
            components.push_back(file.name.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        add_file(&state, file.source, components, static_cast<uint64_t>(file_info.st_size));
        records.back().where = file.where;
    }
    check_record_names(records);
    return records;
}

void check_record_names(const std::vector<pack_record>& records)
{
    // Key of every record name, and of every directory that a record needs.
    std::map<std::u16string, size_t> files;
    std::map<std::u16string, size_t> directories;
    size_t long_names = 0;
    size_t longest = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        const pack_record& record = records[i];
        if (record.name.size() > record_name_limit) {
            fail("%scannot pack '%s': its record name has %zu UTF-16 units, more than the %zu that the "
                 "launcher's %zu-unit paths leave beside an extraction directory of up to %zu units",
                 record.where.empty() ? "" : (record.where + ": ").c_str(), record.source.c_str(), record.name.size(),
                 record_name_limit, record_path_capacity, extraction_directory_reserve);
        }
        if (typical_extraction_directory + 1 + record.name.size() > 259) {
            ++long_names;
            if (record.name.size() > records[longest].name.size()) longest = i;
        }
        if (record_name_is_reserved(record.name.c_str())) {
            fail("cannot pack '%s': the launcher keeps a file of its own named '%s' at the top of the "
                 "extraction directory; give the record another name",
                 record.source.c_str(), run_mark_record_name);
        }
        std::u16string key = windows_name_key(record.name);
        auto [found, added] = files.emplace(key, i);
        if (!added) {
            // Only a listed file comes after another of its name that it
            // does not duplicate by itself: its line leads the message.
            const pack_record& first = records[found->second];
            const std::string line = record.where.empty() ? "" : record.where + ": ";
            if (first.source == record.source) {
                fail("%s'%s' is packed twice, as '%s'", line.c_str(), record.source.c_str(),
                     utf16_to_utf8(record.name).c_str());
            }
            fail("%s'%s' and '%s' would be the same file on Windows, '%s'", line.c_str(), first.source.c_str(),
                 record.source.c_str(), utf16_to_utf8(record.name).c_str());
        }
        for (size_t at = key.find(u'\\'); at != std::u16string::npos; at = key.find(u'\\', at + 1)) {
            directories.emplace(key.substr(0, at), i);
        }
    }
    for (const auto& [key, index] : directories) {
        auto file = files.find(key);
        if (file != files.end()) {
            const pack_record& later = records[std::max(file->second, index)];
            fail("%s'%s' is a file, but '%s' needs a directory of that name on Windows",
                 later.where.empty() ? "" : (later.where + ": ").c_str(), records[file->second].source.c_str(),
                 records[index].source.c_str());
        }
    }
    if (long_names > 0) {
        warn("%zu record %s (longest '%s', %zu units) %s 260 units below a typical extraction "
             "directory; opening %s needs long path support on Windows",
             long_names, long_names == 1 ? "name" : "names", records[longest].source.c_str(),
             records[longest].name.size(), long_names == 1 ? "passes" : "pass", long_names == 1 ? "it" : "them");
    }
}
