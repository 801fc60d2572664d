#include "packer/payload_inspection.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include <zstd.h>

#include "packer/host_system.h"
#include "packer/tool_failure.h"
#include "packer/utf16_text.h"
#include "payload/record_format.h"

namespace {

uint64_t u64_at(const unsigned char* bytes)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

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
    if (fd < 0 || fstat(fd, &info) != 0)
        fail("cannot read '%s': %s", path.c_str(), strerror(errno));
    if (!S_ISREG(info.st_mode))
        fail("'%s' is not a regular file", path.c_str());
    file.size = (size_t)info.st_size;
    if (file.size > 0) {
        file.bytes = read_only_view(fd, file.size);
        if (!file.bytes)
            fail("cannot read '%s': %s", path.c_str(), strerror(errno));
    }
    close(fd);
    if (!find_payload_container(file.bytes, file.size, &file.container))
        fail("'%s' holds no payload container: it is not an executable made by voskar-pack", path.c_str());
    return file;
}

// The record stream, decompressed as it is read.
struct record_reader {
    const std::string* path;
    ZSTD_DCtx* context;
    ZSTD_inBuffer in;
    unsigned char window[1 << 17];
    size_t position;  // next unread byte of window
    size_t filled;    // bytes of window holding output
};

record_reader reader;

void open_reader(const packed_file& file)
{
    reader.path = file.path;
    reader.context = ZSTD_createDCtx();
    if (!reader.context)
        fail("out of memory for the decompressor");
    const unsigned char* frame = file.bytes + file.container.offset + payload_header_size;
    reader.in = ZSTD_inBuffer{frame, (size_t)(file.container.size - payload_header_size - payload_trailer_size), 0};
    reader.position = reader.filled = 0;
}

void read_exact(void* destination, size_t count)
{
    unsigned char* out = (unsigned char*)destination;
    while (count > 0) {
        if (reader.position == reader.filled) {
            ZSTD_outBuffer window{reader.window, sizeof reader.window, 0};
            size_t result = ZSTD_decompressStream(reader.context, &window, &reader.in);
            if (ZSTD_isError(result))
                fail("the payload of '%s' is damaged: %s", reader.path->c_str(), ZSTD_getErrorName(result));
            if (window.pos == 0 && (result == 0 || reader.in.pos == reader.in.size))
                fail("the payload of '%s' ends in the middle of a record", reader.path->c_str());
            reader.position = 0;
            reader.filled = window.pos;
        }
        size_t take = reader.filled - reader.position < count ? reader.filled - reader.position : count;
        memcpy(out, reader.window + reader.position, take);
        reader.position += take;
        out += take;
        count -= take;
    }
}

// Reads the next name; false at the end record.
bool read_record_name(std::u16string* name)
{
    name->clear();
    for (;;) {
        unsigned char unit[2];
        read_exact(unit, 2);
        char16_t value = (char16_t)(unit[0] | unit[1] << 8);
        if (value == 0)
            return !name->empty();
        if (name->size() + 1 >= record_path_capacity)
            fail("the payload of '%s' holds a record name longer than %zu units", reader.path->c_str(),
                 record_path_capacity - 1);
        name->push_back(value);
    }
}

uint64_t read_record_size()
{
    unsigned char bytes[8];
    read_exact(bytes, 8);
    return u64_at(bytes);
}

void close_reader()
{
    ZSTD_freeDCtx(reader.context);
    reader.context = nullptr;
}

unsigned char data_buffer[record_chunk_size];

void skip_data(uint64_t size)
{
    while (size > 0) {
        size_t chunk = size < sizeof data_buffer ? (size_t)size : sizeof data_buffer;
        read_exact(data_buffer, chunk);
        size -= chunk;
    }
}

// The Linux path of a record below dir, or fails when the name would leave dir.
std::string checked_target(const std::string& dir, const std::u16string& name)
{
    std::string text = utf16_to_utf8(name);
    std::string target = dir;
    size_t start = 0;
    for (;;) {
        size_t end = name.find(u'\\', start);
        std::u16string component = name.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
        if (component.empty() || component == u"." || component == u".." ||
            component.find_first_of(u"/:") != std::u16string::npos)
            fail("refusing record '%s': its name would leave '%s'", text.c_str(), dir.c_str());
        target += "/" + utf16_to_utf8(component);
        if (end == std::u16string::npos)
            return target;
        start = end + 1;
    }
}

// Makes every directory above target that is missing below dir; an
// existing one must be a real directory, never a link to elsewhere.
void make_parent_directories(const std::string& dir, const std::string& target)
{
    for (size_t slash = target.find('/', dir.size() + 1); slash != std::string::npos;
         slash = target.find('/', slash + 1)) {
        std::string parent = target.substr(0, slash);
        if (make_directory(parent.c_str(), 0755) == 0)
            continue;
        struct stat info;
        if (errno != EEXIST || entry_status(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            fail("cannot create directory '%s': %s", parent.c_str(),
                 errno == EEXIST ? "a file or link of that name is in the way" : strerror(errno));
    }
}

void write_data(const std::string& target, uint64_t size)
{
    int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
    if (fd < 0)
        fail("cannot create '%s': %s", target.c_str(), strerror(errno));
    while (size > 0) {
        size_t chunk = size < sizeof data_buffer ? (size_t)size : sizeof data_buffer;
        read_exact(data_buffer, chunk);
        if (write(fd, data_buffer, chunk) != (ssize_t)chunk)
            fail("cannot write '%s': %s", target.c_str(), strerror(errno));
        size -= chunk;
    }
    if (close(fd) != 0)
        fail("cannot write '%s': %s", target.c_str(), strerror(errno));
}

// Names that voskar-pack packs hold no control character; one in a crafted
// payload is written as \xHH so that it cannot break the line or field.
std::string escaped_for_tsv(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if ((unsigned char)c < 0x20 || c == 0x7f) {
            char escape[8];
            snprintf(escape, sizeof escape, "\\x%02x", (unsigned)(unsigned char)c);
            out += escape;
        } else {
            out += c;
        }
    }
    return out;
}

// A JSON string; the name is valid UTF-8 (converted from UTF-16), so only
// quotes, backslashes and control characters need escapes.
std::string quoted_for_json(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if ((unsigned char)c < 0x20) {
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04x", (unsigned)(unsigned char)c);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace

bool find_payload_container(const unsigned char* bytes, size_t count, container_location* found)
{
    const size_t smallest = payload_header_size + payload_trailer_size;
    for (size_t field = smallest - 8; field + 8 <= count; ++field) {
        uint64_t offset = u64_at(bytes + field);
        if (offset > field || offset < smallest - 8)
            continue;
        const unsigned char* start = bytes + (field - offset);
        if (memcmp(start, payload_header, payload_header_size) != 0 || bytes[field - 1] != 0 || bytes[field - 2] != 0)
            continue;
        size_t frame_size = (size_t)offset - payload_header_size - 2;
        if (ZSTD_findFrameCompressedSize(start + payload_header_size, frame_size) != frame_size)
            continue;
        found->offset = field - offset;
        found->size = offset + 8;
        return true;
    }
    return false;
}

void list_packed_executable(const std::string& path, record_listing form)
{
    packed_file file = open_packed_file(path);
    open_reader(file);
    std::u16string name;
    uint64_t records = 0, total = 0;
    // Collected first: a damaged stream then fails before anything is printed.
    std::string text = form == record_listing::tsv ? "role\tsize\tname\n" : form == record_listing::json ? "{\"records\":[" : "";
    while (read_record_name(&name)) {
        uint64_t size = read_record_size();
        std::string shown = utf16_to_utf8(name);
        char line[64];
        if (form == record_listing::text) {
            snprintf(line, sizeof line, "%-5s %12llu  ", records == 0 ? "main" : "", (unsigned long long)size);
            text += line + shown + "\n";
        } else if (form == record_listing::tsv) {
            snprintf(line, sizeof line, "%s\t%llu\t", records == 0 ? "main" : "data", (unsigned long long)size);
            text += line + escaped_for_tsv(shown) + "\n";
        } else {
            snprintf(line, sizeof line, ",\"size\":%llu,\"main\":%s}", (unsigned long long)size,
                     records == 0 ? "true" : "false");
            text += (records == 0 ? "{\"name\":" : ",{\"name\":") + quoted_for_json(shown) + line;
        }
        skip_data(size);
        ++records;
        total += size;
    }
    close_reader();
    char last[96];
    if (form == record_listing::text)
        snprintf(last, sizeof last, "%llu records, %llu bytes\n", (unsigned long long)records,
                 (unsigned long long)total);
    else if (form == record_listing::json)
        snprintf(last, sizeof last, "],\"total_size\":%llu}\n", (unsigned long long)total);
    else
        last[0] = '\0';
    text += last;
    fputs(text.c_str(), stdout);
}

void extract_packed_executable(const std::string& path, const std::string& dir)
{
    packed_file file = open_packed_file(path);
    std::string root = dir;
    while (root.size() > 1 && strchr(path_separators, root.back()))
        root.pop_back();
    // The directory and any missing parents.
    for (size_t slash = root.find_first_of(path_separators, 1);;
         slash = root.find_first_of(path_separators, slash + 1)) {
        std::string part = slash == std::string::npos ? root : root.substr(0, slash);
        if (make_directory(part.c_str(), 0755) != 0 && errno != EEXIST)
            fail("cannot create directory '%s': %s", part.c_str(), strerror(errno));
        if (slash == std::string::npos)
            break;
    }
    struct stat info;
    if (stat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        fail("'%s' is not a directory", root.c_str());
    open_reader(file);
    std::u16string name;
    while (read_record_name(&name)) {
        std::string target = checked_target(root, name);
        uint64_t size = read_record_size();
        make_parent_directories(root, target);
        write_data(target, size);
    }
    close_reader();
}
