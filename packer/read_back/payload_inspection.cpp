#include "packer/read_back/payload_inspection.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <unordered_map>
#include <vector>

#include <zstd.h>

#include "packer/host/host_system.h"
#include "packer/host/path_text.h"
#include "packer/host/tool_failure.h"
#include "packer/text/shown_names.h"
#include "packer/text/utf16_text.h"
#include "packer/text/windows_names.h"
#include "rules/payload_container.h"
#include "rules/record_codec.h"
#include "rules/stream_reader.h"

namespace {

// A packed executable mapped into memory, with its container.
struct packed_file {
    const std::string* path;
    const unsigned char* bytes;
    size_t size;
    container_location container;
};

packed_file open_packed_file(const std::string& path)
{
    packed_file file{&path, nullptr, 0, {0, 0}};
    int fd = open(path.c_str(), O_RDONLY);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0) fail("cannot read '%s': %s", path.c_str(), strerror(errno));
    if (!S_ISREG(info.st_mode)) fail("'%s' is not a regular file", path.c_str());
    file.size = static_cast<size_t>(info.st_size);
    if (file.size > 0) {
        file.bytes = read_only_view(fd, file.size);
        if (!file.bytes) fail("cannot read '%s': %s", path.c_str(), strerror(errno));
    }
    close(fd);
    if (!find_payload_container(file.bytes, file.size, &file.container)) {
        fail("'%s' holds no payload container: it is not an executable made by voskar-pack", path.c_str());
    }
    return file;
}

// The record stream, decompressed as it is read.
struct record_reader {
    const std::string* source;  // named in messages
    payload_stream_state stream;
    unsigned char window[window_capacity];
};

record_reader reader;

void open_reader(const unsigned char* bytes, const container_location& container, const std::string& source)
{
    reader.source = &source;
    // One context for every pass over a container, reset for each.
    ZSTD_DCtx* context = reader.stream.decoder_context;
    if (context) {
        ZSTD_DCtx_reset(context, ZSTD_reset_session_only);
    } else {
        context = ZSTD_createDCtx();
    }
    if (!context) fail("out of memory for the decompressor");
    // The frame alone, without the trailer.
    start_stream(reader.stream, context, reader.window, bytes + container.offset + payload_header_size,
                 payload_frame_size(container.size));
}

[[noreturn]] void fail_damaged(const char* what)
{
    fail("the payload of '%s' is damaged: %s", reader.source->c_str(), what);
}

void read_exact(void* destination, size_t count)
{
    if (read_stream_bytes(reader.stream, destination, count)) return;
    fail_damaged(ZSTD_isError(reader.stream.decoder_result) ? ZSTD_getErrorName(reader.stream.decoder_result)
                                                            : "it ends in the middle of a record");
}

// After the end record: the frame must end there, check out and fill the
// container up to its trailer, as the launcher requires before it runs
// anything.
void finish_reader()
{
    const payload_stream_state& s = reader.stream;
    if (!finish_stream_frame(reader.stream)) {
        if (ZSTD_isError(s.decoder_result)) fail_damaged(ZSTD_getErrorName(s.decoder_result));
        if (s.window_fill != 0) fail_damaged("data follow the end record");
        fail_damaged(s.frame_complete ? "bytes follow its frame" : "its frame is cut short");
    }
}

// Reads the next name; false at the end record.
bool read_record_name(std::u16string* name)
{
    name->clear();
    for (;;) {
        unsigned char unit[record_unit_size];
        read_exact(unit, sizeof unit);
        char16_t value = decode_name_unit(unit);
        if (value == 0) return !name->empty();
        if (name->size() + 1 >= record_path_capacity) {
            fail("the payload of '%s' holds a record name longer than %zu units", reader.source->c_str(),
                 record_path_capacity - 1);
        }
        name->push_back(value);
    }
}

uint64_t read_record_size()
{
    unsigned char bytes[record_size_field_size];
    read_exact(bytes, sizeof bytes);
    return decode_u64_le(bytes);
}

unsigned char data_buffer[record_chunk_size];

void skip_data(uint64_t size)
{
    while (size > 0) {
        size_t chunk = size < sizeof data_buffer ? static_cast<size_t>(size) : sizeof data_buffer;
        read_exact(data_buffer, chunk);
        size -= chunk;
    }
}

// A record as the first pass over the stream finds it.
struct record_entry {
    std::u16string name;
    uint64_t size;
};

// Reads every record name and size of the container, skipping the data,
// and checks the frame to its end: a damaged one fails here.
std::vector<record_entry> read_record_table(const unsigned char* bytes, const container_location& container,
                                            const std::string& source)
{
    open_reader(bytes, container, source);
    std::vector<record_entry> records;
    std::u16string name;
    while (read_record_name(&name)) {
        uint64_t size = read_record_size();
        skip_data(size);
        records.push_back({name, size});
    }
    finish_reader();
    return records;
}

[[noreturn]] void refuse_record(const std::u16string& name, const char* why, const std::string& detail)
{
    fail("refusing record '%s': %s%s", shown_record_name(name).c_str(), why, detail.c_str());
}

// The components of a record name, split at "\".
std::vector<std::u16string> name_components(const std::u16string& name)
{
    std::vector<std::u16string> components;
    for (size_t start = 0;;) {
        size_t end = name.find(u'\\', start);
        components.push_back(name.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start));
        if (end == std::u16string::npos) return components;
        start = end + 1;
    }
}

// Fails, naming the record, unless every name can be written below dir as
// the launcher would write it on Windows: no component that would leave dir
// ("", ".", "..", "/" or ":" in it), none that Windows cannot hold as a file
// name (a device name, a trailing dot or blank, a control character, ...),
// on every host alike, since a payload that holds one was not made by
// voskar-pack; no two names that Windows sees as one file, and no file
// whose name another record needs as a directory. Nothing is written before
// every name has passed.
void check_record_table(const std::vector<record_entry>& records, const std::string& dir)
{
    std::map<std::u16string, size_t> files, directories;
    for (size_t i = 0; i < records.size(); ++i) {
        const std::u16string& name = records[i].name;
        for (const std::u16string& component : name_components(name)) {
            if (component.empty() || component == u"." || component == u".." ||
                component.find_first_of(u"/:") != std::u16string::npos) {
                refuse_record(name, "its name would leave ", "'" + dir + "'");
            }
            if (const char* fault = windows_name_fault(component)) {
                refuse_record(name, "", "'" + shown_record_name(component) + "' has " + fault);
            }
        }
        std::u16string key = windows_name_key(name);
        auto [found, added] = files.emplace(key, i);
        if (!added) {
            refuse_record(name, "",
                          "it would be the same file on Windows as '" +
                              shown_record_name(records[found->second].name) + "'");
        }
        for (size_t at = key.find(u'\\'); at != std::u16string::npos; at = key.find(u'\\', at + 1)) {
            directories.emplace(key.substr(0, at), i);
        }
    }
    for (const auto& [key, index] : directories) {
        auto file = files.find(key);
        if (file != files.end()) {
            refuse_record(records[file->second].name, "",
                          "it is a file, but '" + shown_record_name(records[index].name) +
                              "' needs a directory of that name");
        }
    }
}

// Where a record goes below dir (its name has passed check_record_table):
// dir joined with its first one, two, ... components, the last being the
// file; and the same for messages, each component as shown_record_name
// writes it.
struct record_place {
    std::vector<std::string> paths;
    std::vector<std::string> shown;
};

record_place place_of(const std::string& dir, const std::u16string& name)
{
    record_place place;
    std::string path = dir, shown = dir;
    for (const std::u16string& component : name_components(name)) {
        path = joined_path(path, utf16_to_utf8(component));
        shown = joined_path(shown, shown_record_name(component));
        place.paths.push_back(path);
        place.shown.push_back(shown);
    }
    return place;
}

// What extract has made so far, in the order made: removed, last first, when
// it fails part of the way (a path too long for this system, two names that
// become one here), so that a failed extraction leaves nothing behind.
std::vector<std::string> extracted_paths;

void remove_extracted()
{
    for (size_t i = extracted_paths.size(); i-- > 0;) {
        if (unlink(extracted_paths[i].c_str()) != 0) rmdir(extracted_paths[i].c_str());
    }
    extracted_paths.clear();
}

// Fails when something other than a real directory is where a directory of
// place must be, or anything is where its file must be.
void check_place_is_free(const record_place& place)
{
    struct stat info;
    for (size_t i = 0; i + 1 < place.paths.size(); ++i) {
        if (entry_status(place.paths[i].c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
            fail("cannot create directory '%s': a file or link of that name is in the way", place.shown[i].c_str());
        }
    }
    if (entry_status(place.paths.back().c_str(), &info) == 0) {
        fail("cannot create '%s': %s", place.shown.back().c_str(), strerror(EEXIST));
    }
}

// Makes every directory of place that is missing; an existing one must be
// a real directory, never a link to elsewhere.
void make_parent_directories(const record_place& place)
{
    for (size_t i = 0; i + 1 < place.paths.size(); ++i) {
        const char* parent = place.paths[i].c_str();
        if (make_directory(parent, 0755) == 0) {
            extracted_paths.push_back(place.paths[i]);
            continue;
        }
        struct stat info;
        if (errno != EEXIST || entry_status(parent, &info) != 0 || !S_ISDIR(info.st_mode)) {
            fail("cannot create directory '%s': %s", place.shown[i].c_str(),
                 errno == EEXIST ? "a file or link of that name is in the way" : strerror(errno));
        }
    }
}

void write_data(const record_place& place, uint64_t size)
{
    const char* shown = place.shown.back().c_str();
    int fd = open(place.paths.back().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
    if (fd < 0) fail("cannot create '%s': %s", shown, strerror(errno));
    extracted_paths.push_back(place.paths.back());
    while (size > 0) {
        size_t chunk = size < sizeof data_buffer ? static_cast<size_t>(size) : sizeof data_buffer;
        read_exact(data_buffer, chunk);
        if (write(fd, data_buffer, chunk) != static_cast<ssize_t>(chunk)) {
            fail("cannot write '%s': %s", shown, strerror(errno));
        }
        size -= chunk;
    }
    if (close(fd) != 0) fail("cannot write '%s': %s", shown, strerror(errno));
}

}  // namespace

void list_payload_records(const unsigned char* bytes, const container_location& container, const std::string& source,
                          FILE* out, record_listing form, const std::string& json_members)
{
    // Read whole first: a damaged stream then fails before anything is printed.
    const std::vector<record_entry> records = read_record_table(bytes, container, source);
    std::string text = form == record_listing::tsv    ? "role\tsize\tname\n"
                       : form == record_listing::json ? "{\"records\":["
                                                      : "";
    uint64_t total = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        const uint64_t size = records[i].size;
        char line[64];
        if (form == record_listing::text) {
            snprintf(line, sizeof line, "%-5s %12llu  ", i == 0 ? "main" : "", static_cast<unsigned long long>(size));
            text += line + shown_record_name(records[i].name) + "\n";
        } else if (form == record_listing::tsv) {
            snprintf(line, sizeof line, "%s\t%llu\t", i == 0 ? "main" : "data",
                     static_cast<unsigned long long>(size));
            text += line + shown_record_name(records[i].name) + "\n";
        } else {
            snprintf(line, sizeof line, ",\"size\":%llu,\"main\":%s}", static_cast<unsigned long long>(size),
                     i == 0 ? "true" : "false");
            text += (i == 0 ? "{\"name\":" : ",{\"name\":") + json_record_name(records[i].name) + line;
        }
        total += size;
    }
    char last[96];
    if (form == record_listing::text) {
        snprintf(last, sizeof last, "%zu %s, %llu %s\n", records.size(), records.size() == 1 ? "record" : "records",
                 static_cast<unsigned long long>(total), total == 1 ? "byte" : "bytes");
    } else if (form == record_listing::json) {
        snprintf(last, sizeof last, "],\"total_size\":%llu", static_cast<unsigned long long>(total));
    } else {
        last[0] = '\0';
    }
    text += last;
    if (form == record_listing::json) text += json_members + "}\n";
    if (out) fputs(text.c_str(), out);
}

void list_packed_executable(const std::string& path, record_listing form, const std::string& json_members)
{
    packed_file file = open_packed_file(path);
    list_payload_records(file.bytes, file.container, path, stdout, form, json_members);
}

void extract_packed_executable(const std::string& path, const std::string& dir)
{
    packed_file file = open_packed_file(path);
    std::string root = without_trailing_separators(dir);
    // The whole frame and every name are checked before anything is made:
    // nothing comes out of a damaged or refused payload.
    const std::vector<record_entry> records = read_record_table(file.bytes, file.container, path);
    check_record_table(records, root);
    // What is in the way already, looked at once more before anything is
    // made, so that the common fault (extracting twice into one place)
    // leaves nothing either. Writing checks again, as something may have
    // come in between.
    for (const record_entry& record : records) check_place_is_free(place_of(root, record.name));
    // The directory and any missing parents below its root (a drive or "/"
    // is never made).
    set_failure_cleanup(remove_extracted);
    for (size_t slash = root.find_first_of(path_separators, root_length(root));;
         slash = root.find_first_of(path_separators, slash + 1)) {
        std::string part = slash == std::string::npos ? root : root.substr(0, slash);
        if (part.size() > root_length(root)) {
            if (make_directory(part.c_str(), 0755) == 0) {
                extracted_paths.push_back(part);
            } else if (errno != EEXIST) {
                fail("cannot create directory '%s': %s", part.c_str(), strerror(errno));
            }
        }
        if (slash == std::string::npos) break;
    }
    struct stat info;
    if (stat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) fail("'%s' is not a directory", root.c_str());
    // The second pass writes what the first one checked: a file changed in
    // between (its view may follow the change) is not trusted.
    open_reader(file.bytes, file.container, path);
    std::u16string name;
    for (size_t i = 0; read_record_name(&name); ++i) {
        if (i == records.size() || name != records[i].name) {
            fail("'%s' changed while it was being extracted", path.c_str());
        }
        record_place place = place_of(root, name);
        uint64_t size = read_record_size();
        make_parent_directories(place);
        write_data(place, size);
    }
    finish_reader();
    set_failure_cleanup(nullptr);
    extracted_paths.clear();
}
