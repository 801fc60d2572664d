// The payload reader over frames made here: library frames for ordinary data,
// hand-made frames where the test needs a particular block layout.
#include <string.h>

#include <zstd.h>

#include "payload/payload_stream.h"
#include "tests/win/core/core_test_util.h"
#include "tests/win/support/payload_builder.h"

using namespace payload_builder;
using core_test::captured;

namespace {

const std::string decode_failure = "Error, couldn't decode attached data.\r\n";

void open_over(const bytes& input)
{
    open_payload_stream(reinterpret_cast<const unsigned char*>(input.data()), input.size());
}

bytes read_bytes(uint64_t count)
{
    bytes out(count, '\0');
    read_payload_bytes(out.data(), count);
    return out;
}

// Reads count bytes and ends the process with status 5 unless they equal
// expected: for use inside a death statement, where no assertion can report.
void read_expecting(const bytes& expected)
{
    if (read_bytes(expected.size()) != expected) {
        _exit(5);
    }
}

}  // namespace

TEST(PayloadStream, ReadOfZeroBytesCallsNoDecoder)
{
    const bytes data = pattern_bytes(1000, 1);
    const bytes input = compress(data);
    open_over(input);

    read_payload_bytes(nullptr, 0);
    EXPECT_EQ(payload_stream.input_position, 0u);
    EXPECT_EQ(payload_stream.window_fill, 0u);

    EXPECT_EQ(read_bytes(data.size()), data);
    // Everything handed out and nothing left: a read of 0 still returns.
    read_payload_bytes(nullptr, 0);
    close_payload_stream();
}

TEST(PayloadStream, ReadsOfEverySizeJoinAcrossWindowFills)
{
    const bytes data = pattern_bytes(3 * window_capacity + 777, 2);
    const bytes input = compress(data);
    open_over(input);

    const size_t sizes[] = {1, 2, 3, 8, 4093, 32768, 65537, 131072, 131073};
    size_t offset = 0;
    for (size_t i = 0; offset < data.size(); ++i) {
        const size_t n = std::min(sizes[i % std::size(sizes)], data.size() - offset);
        ASSERT_EQ(read_bytes(n), data.substr(offset, n)) << "at offset " << offset << ", read of " << n;
        offset += n;
    }
    close_payload_stream();
}

TEST(PayloadStream, TwoByteReadSplitOneAndOne)
{
    const bytes first = pattern_bytes(window_capacity, 3);
    const bytes second = pattern_bytes(50, 4);
    const bytes input = frame_header() + raw(first, false) + raw(second, true);
    open_over(input);

    EXPECT_EQ(read_bytes(window_capacity - 1), first.substr(0, window_capacity - 1));
    ASSERT_EQ(payload_stream.window_fill, window_capacity);
    ASSERT_EQ(payload_stream.window_cursor, window_capacity - 1);

    EXPECT_EQ(read_bytes(2), first.substr(window_capacity - 1) + second.substr(0, 1));
    EXPECT_EQ(payload_stream.window_cursor, 1u);
    EXPECT_EQ(read_bytes(49), second.substr(1));
    close_payload_stream();
}

TEST(PayloadStream, RefillThatYieldsNothingIsFollowedByAnother)
{
    const bytes data = pattern_bytes(5000, 5);
    const bytes input = skippable_frame("skip") + compress(data);

    // The premise: the first decoder call takes in the skippable frame and
    // writes nothing, with input left.
    {
        ZSTD_DCtx* context = ZSTD_createDCtx();
        bytes window(window_capacity, '\0');
        ZSTD_inBuffer in = {input.data(), input.size(), 0};
        ZSTD_outBuffer out = {window.data(), window.size(), 0};
        ASSERT_FALSE(ZSTD_isError(ZSTD_decompressStream(context, &out, &in)));
        ASSERT_EQ(out.pos, 0u);
        ASSERT_GT(in.pos, 0u);
        ASSERT_LT(in.pos, in.size);
        ZSTD_freeDCtx(context);
    }

    open_over(input);
    EXPECT_EQ(read_bytes(data.size()), data);
    close_payload_stream();
}

TEST(PayloadStream, InputUsedUpByACallThatFillsTheWindow)
{
    const bytes first = pattern_bytes(100000, 6);
    const bytes input = frame_header() + raw(first, false) + rle('r', window_capacity, true);
    open_over(input);

    EXPECT_EQ(read_bytes(1), first.substr(0, 1));
    // The first call fills the window; the decoder holds the rest of the
    // second block. libzstd keeps the frame's last input byte back until
    // that output is out, so the input is not yet used up...
    ASSERT_EQ(payload_stream.window_fill, window_capacity);
    ASSERT_EQ(payload_stream.input_position, payload_stream.input_size - 1);
    // ...hide that byte: now every input byte has been taken in and only the
    // full window says that more output may come.
    payload_stream.input_size = payload_stream.input_position;

    EXPECT_EQ(read_bytes(first.size() - 1), first.substr(1));
    EXPECT_EQ(read_bytes(window_capacity), bytes(window_capacity, 'r'));

    captured result;
    CORE_EXPECT_EXIT_CAPTURED(read_bytes(1), 2, result);
    EXPECT_EQ(result.out, decode_failure);
    EXPECT_EQ(result.err, "");
}

TEST(PayloadStream, ReadPastTheEndIsADecodeFailure)
{
    const bytes data = pattern_bytes(70000, 7);
    const struct {
        const char* name;
        bytes input;
    } cases[] = {
        // The container's trailer follows the frame: the decoder rejects it.
        {"trailer after the frame", container(compress(data)).substr(3)},
        // Nothing follows: input used up, the last call left room.
        {"frame alone", compress(data)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        captured result;
        CORE_EXPECT_EXIT_CAPTURED(
            {
                open_over(c.input);
                read_expecting(data);
                read_bytes(1);
            },
            2, result);
        EXPECT_EQ(result.out, decode_failure);
        EXPECT_EQ(result.err, "");
    }
}

TEST(PayloadStream, DamagedInputIsADecodeFailure)
{
    // Two blocks of 100,000 bytes overflow the first window fill, so the
    // decoder meets the damaged third block only on the second refill.
    const bytes first = pattern_bytes(100000, 8);
    const bytes second = pattern_bytes(100000, 9);
    const struct {
        const char* name;
        bytes input;
        bytes readable;  // served from fills before the damage
    } cases[] = {
        {"reserved block type in the second refill",
         frame_header() + raw(first, false) + raw(second, false) + block_header(reserved_block, 4, true) + "xxxx",
         (first + second).substr(0, window_capacity)},
        {"no frame at all", bytes("not a zstd frame at all"), ""},
        // 2^28 bytes: above the decoder's default limit.
        {"window above the default limit", frame_header(0x90) + raw("abc", true), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        captured result;
        CORE_EXPECT_EXIT_CAPTURED(
            {
                open_over(c.input);
                read_expecting(c.readable);
                read_bytes(1);
            },
            2, result);
        EXPECT_EQ(result.out, decode_failure);
        EXPECT_EQ(result.err, "");
    }
}

bytes checksum_flipped(bytes frame)
{
    frame.back() = static_cast<char>(frame.back() ^ 1);
    return frame;
}

TEST(PayloadStream, FrameMustEndRightAfterTheLastByteRead)
{
    const bytes data = pattern_bytes(70000, 10);
    const bytes full = pattern_bytes(window_capacity, 11);
    const struct {
        const char* name;
        bytes input;
        bytes wanted;  // read before the frame is finished
        bool sound;
    } cases[] = {
        {"checked frame read to its end", compress_checked(data), data, true},
        {"frame without a checksum read to its end", compress(data), data, true},
        // The last fill used the whole window: one more decoder call says
        // the frame is complete, with nothing more.
        {"last block fills the window", frame_header() + raw(full, true), full, true},
        {"a byte more in the same fill", compress_checked(data + "x"), data, false},
        {"a byte more the decoder still holds", frame_header() + raw(full, false) + raw("x", true), full, false},
        {"checksum that does not match", checksum_flipped(compress_checked(data)), data, false},
        {"frame cut short", compress_checked(data).substr(0, compress_checked(data).size() - 1), data, false},
        {"input after the frame", compress(data) + "x", data, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.sound) {
            open_over(c.input);
            EXPECT_EQ(read_bytes(c.wanted.size()), c.wanted);
            finish_payload_stream();
            EXPECT_EQ(payload_stream.input_position, c.input.size());
            close_payload_stream();
            continue;
        }
        captured result;
        CORE_EXPECT_EXIT_CAPTURED(
            {
                open_over(c.input);
                read_expecting(c.wanted);
                finish_payload_stream();
            },
            2, result);
        EXPECT_EQ(result.out, decode_failure);
        EXPECT_EQ(result.err, "");
    }
}
