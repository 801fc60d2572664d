// The record loop's parsing (names, sizes, data, the end record, the clean
// end of the frame) over arbitrary record streams, with the file writes
// replaced by an in-memory sink. The stream is stored in raw blocks of a
// size the input chooses, so it is read across window refills at every
// alignment; the outcome is checked against a plain reading of the bytes.
//
// Input: two bytes (block size, and the name capacity: 4,096 units unless
// the second byte is below 64), then the record stream.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "payload/payload_stream.h"
#include "payload/record_reading.h"
#include "rules/record_codec.h"
#include "tests/fuzz/fuzz_fault.h"

namespace {

struct record {
    std::u16string name;
    std::string data;
};

struct outcome {
    fault_kind fault;             // none: the loop reached the end record and the frame ended cleanly
    std::vector<record> records;  // complete records before the end or the fault
};

// A name that leads below the extraction directory only: components split
// at backslashes, none empty or ending in a dot or a blank, no slash or colon.
bool plainly_inside(const std::u16string& name)
{
    if (name.find(u'/') != std::u16string::npos || name.find(u':') != std::u16string::npos) return false;
    for (size_t start = 0;;) {
        const size_t end = name.find(u'\\', start);
        const std::u16string part = name.substr(start, end == std::u16string::npos ? end : end - start);
        if (part.empty() || part.back() == u'.' || part.back() == u' ') return false;
        if (end == std::u16string::npos) return true;
        start = end + 1;
    }
}

// What the loop must make of stream: read straight off the bytes.
outcome expected_outcome(const std::string& stream, size_t capacity)
{
    outcome result{fault_kind::none, {}};
    size_t at = 0;
    auto available = [&](size_t count) { return stream.size() - at >= count; };
    for (;;) {
        record r;
        for (;;) {
            if (!available(2)) {
                result.fault = fault_kind::decode_failed;
                return result;
            }
            const char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(stream[at]) |
                                                        static_cast<unsigned char>(stream[at + 1]) << 8);
            at += 2;
            if (unit == 0) break;
            if (r.name.size() + 1 >= capacity) {  // no sound payload's name: damaged
                result.fault = fault_kind::decode_failed;
                return result;
            }
            r.name.push_back(unit);
        }
        if (r.name.empty()) {
            // The end record: nothing may follow it.
            result.fault = at == stream.size() ? fault_kind::none : fault_kind::decode_failed;
            return result;
        }
        if (!plainly_inside(r.name)) {
            result.fault = fault_kind::decode_failed;
            return result;
        }
        if (!available(8)) {
            result.fault = fault_kind::decode_failed;
            return result;
        }
        uint64_t size = 0;
        for (int i = 7; i >= 0; --i) size = size << 8 | static_cast<unsigned char>(stream[at + i]);
        at += 8;
        if (size > stream.size() - at) {
            result.fault = fault_kind::decode_failed;
            return result;
        }
        r.data = stream.substr(at, size);
        at += size;
        result.records.push_back(r);
    }
}

// A frame that stores stream in raw blocks of block_size bytes (no checksum,
// a window of 128 KiB, the largest block).
std::string stored_frame(const std::string& stream, size_t block_size)
{
    std::string frame("\x28\xB5\x2F\xFD\x00\x38", 6);
    size_t at = 0;
    do {
        const size_t size = stream.size() - at < block_size ? stream.size() - at : block_size;
        const bool last = at + size == stream.size();
        const uint32_t header = (last ? 1u : 0u) | static_cast<uint32_t>(size) << 3;
        frame += static_cast<char>(header & 0xFF);
        frame += static_cast<char>(header >> 8 & 0xFF);
        frame += static_cast<char>(header >> 16);
        frame.append(stream, at, size);
        at += size;
    } while (at < stream.size());
    return frame;
}

unsigned char chunk[record_chunk_size];
wchar_t name_buffer[record_path_capacity];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const size_t block_size = 1 + static_cast<size_t>(data[0]) * 517 % 131072;
    const size_t capacity = data[1] < 64 ? 1 + data[1] : record_path_capacity;
    const std::string stream(reinterpret_cast<const char*>(data) + 2, size - 2);
    const std::string frame = stored_frame(stream, block_size);

    outcome seen{fault_kind::none, {}};
    try {
        open_payload_stream(reinterpret_cast<const unsigned char*>(frame.data()), frame.size());
        while (read_record_name(name_buffer, capacity)) {
            record r;
            for (const wchar_t* unit = name_buffer; *unit != 0; ++unit)
                r.name.push_back(static_cast<char16_t>(*unit));
            // The sink: the loop's own chunking, into memory.
            for (uint64_t left = read_record_size(); left != 0;) {
                const size_t count = left < record_chunk_size ? static_cast<size_t>(left) : record_chunk_size;
                read_payload_bytes(chunk, count);
                r.data.append(reinterpret_cast<const char*>(chunk), count);
                left -= count;
            }
            seen.records.push_back(r);
        }
        finish_payload_stream();
    } catch (const fuzz_fault& fault) {
        seen.fault = fault.kind;
    }
    close_payload_stream();

    const outcome wanted = expected_outcome(stream, capacity);
    if (seen.fault != wanted.fault || seen.records.size() != wanted.records.size()) __builtin_trap();
    for (size_t i = 0; i < seen.records.size(); ++i)
        if (seen.records[i].name != wanted.records[i].name || seen.records[i].data != wanted.records[i].data)
            __builtin_trap();
    return 0;
}
