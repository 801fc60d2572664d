#include "packer/payload_inspection.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unordered_map>
#include <vector>

// For ZSTD_getFrameHeader, which reads a frame header without decoding;
// exported by libzstd for years, but declared only in its advanced section.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include "packer/host_system.h"
#include "packer/path_text.h"
#include "packer/tool_failure.h"
#include "packer/utf16_text.h"
#include "payload/record_codec.h"
#include "payload/stream_reader.h"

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
    if (context)
        ZSTD_DCtx_reset(context, ZSTD_reset_session_only);
    else
        context = ZSTD_createDCtx();
    if (!context)
        fail("out of memory for the decompressor");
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
    if (read_stream_bytes(reader.stream, destination, count))
        return;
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
        if (ZSTD_isError(s.decoder_result))
            fail_damaged(ZSTD_getErrorName(s.decoder_result));
        if (s.window_fill != 0)
            fail_damaged("data follow the end record");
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
        if (value == 0)
            return !name->empty();
        if (name->size() + 1 >= record_path_capacity)
            fail("the payload of '%s' holds a record name longer than %zu units", reader.source->c_str(),
                 record_path_capacity - 1);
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
        size_t chunk = size < sizeof data_buffer ? (size_t)size : sizeof data_buffer;
        read_exact(data_buffer, chunk);
        size -= chunk;
    }
}

// The path of a record below dir, or fails when the name would leave dir.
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
        target = joined_path(target, utf16_to_utf8(component));
        if (end == std::u16string::npos)
            return target;
        start = end + 1;
    }
}

// Makes every directory above target that is missing below dir; an
// existing one must be a real directory, never a link to elsewhere.
void make_parent_directories(const std::string& dir, const std::string& target)
{
    for (size_t slash = target.find(native_separator(), dir.size() + 1); slash != std::string::npos;
         slash = target.find(native_separator(), slash + 1)) {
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

// Where a Zstandard frame ends, found by walking its block headers without
// decoding. Every block header walked is remembered with the end its chain
// of blocks reaches, so candidate frames whose blocks run into blocks walked
// before cost nothing more: the whole search stays linear in the file size.
constexpr size_t no_frame = SIZE_MAX;

struct frame_sizer {
    const unsigned char* bytes;
    size_t count;
    std::unordered_map<size_t, size_t> chain_ends;  // block header -> end of the frame's last block, or no_frame
    std::unordered_map<size_t, size_t> frame_ends;  // frame start -> end of the frame, or no_frame
};

constexpr size_t block_header_size = 3;

size_t chain_end(frame_sizer& sizer, size_t position)
{
    std::vector<size_t> walked;
    size_t end = no_frame;
    for (;;) {
        auto known = sizer.chain_ends.find(position);
        if (known != sizer.chain_ends.end()) {
            end = known->second;
            break;
        }
        walked.push_back(position);
        if (sizer.count - position < block_header_size)
            break;
        const unsigned char* header = sizer.bytes + position;
        const uint32_t value = header[0] | header[1] << 8 | (uint32_t)header[2] << 16;
        const unsigned type = value >> 1 & 3;  // raw, RLE, compressed, reserved
        if (type == 3)
            break;
        const size_t stored = type == 1 ? 1 : value >> 3;
        if (sizer.count - position - block_header_size < stored)
            break;
        position += block_header_size + stored;
        if (value & 1) {
            end = position;
            break;
        }
    }
    for (size_t p : walked)
        sizer.chain_ends[p] = end;
    return end;
}

// The end of the frame at start, or no_frame when no whole frame starts there.
size_t frame_end(frame_sizer& sizer, size_t start)
{
    auto known = sizer.frame_ends.find(start);
    if (known != sizer.frame_ends.end())
        return known->second;
    size_t end = no_frame;
    ZSTD_frameHeader header;
    size_t result = ZSTD_getFrameHeader(&header, sizer.bytes + start, sizer.count - start);
    if (result == 0 && header.frameType == ZSTD_frame) {
        end = chain_end(sizer, start + header.headerSize);
        if (end != no_frame && header.checksumFlag)
            end = sizer.count - end < 4 ? no_frame : end + 4;
    }
    sizer.frame_ends[start] = end;
    return end;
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
    if (count < smallest)
        return false;
    frame_sizer sizer{bytes, count, {}, {}};
    bool seen = false;
    // From the end: a container packed inside another one's frame (an
    // application that carries a packed executable in a stored block) has
    // its trailer before the outer one's.
    for (size_t field = count - 8 + 1; field-- > smallest - 8;) {
        // The two zero bytes first: they turn away almost every place at once.
        if (bytes[field - 1] != 0 || bytes[field - 2] != 0)
            continue;
        uint64_t offset = decode_u64_le(bytes + field);
        if (offset > field || offset < smallest - 8)
            continue;
        const size_t start = field - (size_t)offset;
        if (memcmp(bytes + start, payload_header, payload_header_size) != 0)
            continue;
        const container_location here{start, offset + 8};
        if (!seen)
            *found = here;
        seen = true;
        if (frame_end(sizer, start + payload_header_size) == field - 2) {
            *found = here;
            return true;
        }
    }
    return seen;
}

void list_payload_records(const unsigned char* bytes, const container_location& container, const std::string& source,
                          FILE* out, record_listing form, const std::string& json_members)
{
    open_reader(bytes, container, source);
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
    finish_reader();
    char last[96];
    if (form == record_listing::text)
        snprintf(last, sizeof last, "%llu records, %llu bytes\n", (unsigned long long)records,
                 (unsigned long long)total);
    else if (form == record_listing::json)
        snprintf(last, sizeof last, "],\"total_size\":%llu", (unsigned long long)total);
    else
        last[0] = '\0';
    text += last;
    if (form == record_listing::json)
        text += json_members + "}\n";
    if (out)
        fputs(text.c_str(), out);
}

void list_packed_executable(const std::string& path, record_listing form, const std::string& json_members)
{
    packed_file file = open_packed_file(path);
    list_payload_records(file.bytes, file.container, path, stdout, form, json_members);
}

void extract_packed_executable(const std::string& path, const std::string& dir)
{
    packed_file file = open_packed_file(path);
    // The whole frame is checked before anything is made: nothing comes out
    // of a damaged one.
    list_payload_records(file.bytes, file.container, path, nullptr);
    std::string root = without_trailing_separators(dir);
    // The directory and any missing parents below its root (a drive or "/"
    // is never made).
    for (size_t slash = root.find_first_of(path_separators, root_length(root));;
         slash = root.find_first_of(path_separators, slash + 1)) {
        std::string part = slash == std::string::npos ? root : root.substr(0, slash);
        if (part.size() > root_length(root) && make_directory(part.c_str(), 0755) != 0 && errno != EEXIST)
            fail("cannot create directory '%s': %s", part.c_str(), strerror(errno));
        if (slash == std::string::npos)
            break;
    }
    struct stat info;
    if (stat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        fail("'%s' is not a directory", root.c_str());
    open_reader(file.bytes, file.container, path);
    std::u16string name;
    while (read_record_name(&name)) {
        std::string target = checked_target(root, name);
        uint64_t size = read_record_size();
        make_parent_directories(root, target);
        write_data(target, size);
    }
    finish_reader();
}
