#include "packer/payload/payload_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// For ZSTD_getCParams, the window that a level picks; exported by libzstd
// for years, but declared only in its advanced section.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include "packer/host/progress_line.h"
#include "packer/host/tool_failure.h"
#include "rules/content_digest.h"
#include "rules/record_codec.h"

namespace {

// File data on its way into the compressor.
constexpr size_t read_chunk_size = 1 << 20;
unsigned char read_buffer[read_chunk_size];

struct container_output {
    FILE* file;
    const std::string* path;
    ZSTD_CCtx* context;
    uint64_t written;  // bytes of the container so far
    unsigned char buffer[1 << 17];
};

container_output output;

void write_bytes(const void* bytes, size_t count)
{
    if (fwrite(bytes, 1, count, output.file) != count) {
        fail("cannot write '%s': %s", output.path->c_str(), strerror(errno));
    }
    output.written += count;
}

void check_zstd(size_t result, const char* step)
{
    if (ZSTD_isError(result)) fail("compression failed (%s): %s", step, ZSTD_getErrorName(result));
}

void set_parameter(ZSTD_cParameter parameter, int value, const char* name)
{
    check_zstd(ZSTD_CCtx_setParameter(output.context, parameter, value), name);
}

// Feeds bytes to the compressor and writes whatever it gives back.
void compress_bytes(const void* bytes, size_t count)
{
    ZSTD_inBuffer in{bytes, count, 0};
    while (in.pos < in.size) {
        ZSTD_outBuffer out{output.buffer, sizeof output.buffer, 0};
        check_zstd(ZSTD_compressStream2(output.context, &out, &in, ZSTD_e_continue), "stream");
        write_bytes(output.buffer, out.pos);
        advance_compression(ZSTD_getFrameProgression(output.context).consumed);
    }
}

void finish_frame()
{
    ZSTD_inBuffer in{nullptr, 0, 0};
    size_t remaining;
    do {
        ZSTD_outBuffer out{output.buffer, sizeof output.buffer, 0};
        remaining = ZSTD_compressStream2(output.context, &out, &in, ZSTD_e_end);
        check_zstd(remaining, "end of frame");
        write_bytes(output.buffer, out.pos);
        advance_compression(ZSTD_getFrameProgression(output.context).consumed);
    } while (remaining != 0);
}

void append_u64(std::string* bytes, uint64_t value)
{
    unsigned char field[record_size_field_size];
    encode_u64_le(value, field);
    bytes->append(reinterpret_cast<const char*>(field), sizeof field);
}

void append_name(std::string* bytes, const std::u16string& name)
{
    unsigned char unit_bytes[record_unit_size];
    for (char16_t unit : name) {
        encode_name_unit(unit, unit_bytes);
        bytes->append(reinterpret_cast<const char*>(unit_bytes), sizeof unit_bytes);
    }
    encode_name_unit(0, unit_bytes);
    bytes->append(reinterpret_cast<const char*>(unit_bytes), sizeof unit_bytes);
}

// Compresses one file's record: name, size, then its data as it is read.
void compress_record(const pack_record& record, record_digest* digest)
{
    content_digest_state contents;
    start_content_digest(contents);
    int fd = open(record.source.c_str(), O_RDONLY);
    if (fd < 0) fail("cannot read file '%s': %s", record.source.c_str(), strerror(errno));
    struct stat info;
    if (fstat(fd, &info) != 0 || static_cast<uint64_t>(info.st_size) != record.size) {
        fail("'%s' changed while it was being packed", record.source.c_str());
    }
    std::string head;
    append_name(&head, record.name);
    append_u64(&head, record.size);
    compress_bytes(head.data(), head.size());

    uint64_t remaining = record.size;
    for (;;) {
        ssize_t got = read(fd, read_buffer, read_chunk_size);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) fail("cannot read file '%s': %s", record.source.c_str(), strerror(errno));
        if (got == 0) break;
        if (static_cast<uint64_t>(got) > remaining) {
            fail("'%s' changed while it was being packed", record.source.c_str());
        }
        compress_bytes(read_buffer, static_cast<size_t>(got));
        add_to_content_digest(contents, read_buffer, static_cast<size_t>(got));
        remaining -= static_cast<uint64_t>(got);
        advance_progress(static_cast<uint64_t>(got), false);
    }
    close(fd);
    if (remaining != 0) fail("'%s' changed while it was being packed", record.source.c_str());
    if (digest) finish_content_digest(contents, digest->bytes);
    advance_progress(0, true);
}

}  // namespace

uint64_t write_payload_container(const std::string& path, const std::vector<pack_record>& records,
                                 const compression_settings& settings, std::vector<record_digest>* digests)
{
    if (digests) digests->assign(records.size(), record_digest{});
    output.file = fopen(path.c_str(), "wb");
    if (!output.file) fail("cannot create '%s': %s", path.c_str(), strerror(errno));
    output.path = &path;
    output.written = 0;
    output.context = ZSTD_createCCtx();
    if (!output.context) fail("out of memory for the compressor");

    set_parameter(ZSTD_c_compressionLevel, settings.level, "level");
    ZSTD_compressionParameters level_parameters = ZSTD_getCParams(settings.level, 0, 0);
    int window_log = 20;
    while (window_log < largest_window_log && (1 << (window_log - 20)) < settings.window_mib) ++window_log;
    if (static_cast<int>(level_parameters.windowLog) > window_log) {
        set_parameter(ZSTD_c_windowLog, window_log, "window");
    }
    // Long-distance matching, which high levels switch on, stays within
    // windowLog too.
    // The content checksum lets the launcher refuse a damaged frame that
    // still decodes, such as a changed byte in a stored block.
    set_parameter(ZSTD_c_checksumFlag, 1, "checksum");
    set_parameter(ZSTD_c_contentSizeFlag, 0, "content size");
    // Always at least one worker: libzstd's output is then the same for
    // every worker count, so packs agree between machines.
    set_parameter(ZSTD_c_nbWorkers, settings.workers < 1 ? 1 : settings.workers, "worker threads");

    write_bytes(payload_header, payload_header_size);
    for (size_t i = 0; i < records.size(); ++i) compress_record(records[i], digests ? &(*digests)[i] : nullptr);
    unsigned char end_record[end_record_size];
    encode_name_unit(0, end_record);
    compress_bytes(end_record, sizeof end_record);
    finish_frame();
    ZSTD_freeCCtx(output.context);

    unsigned char trailer[payload_trailer_size];
    encode_payload_trailer(output.written, trailer);
    write_bytes(trailer, sizeof trailer);
    if (fflush(output.file) != 0 || fclose(output.file) != 0) {
        fail("cannot write '%s': %s", path.c_str(), strerror(errno));
    }
    return output.written;
}
