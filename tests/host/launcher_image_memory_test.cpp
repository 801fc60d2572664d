// What every start of a launcher commits before it does anything: the part
// of its image the loader fills with zeros (each section's virtual size past
// its bytes in the file), which is committed whole, whatever the start uses.
#include <gtest/gtest.h>

#include <stdint.h>

#include <string>

#include "pack_test_support.h"
#include "packer/inputs/pe_reader.h"

namespace {

uint64_t zero_filled_bytes(const pe_image& image)
{
    uint64_t total = 0;
    for (const pe_section_extent& section : image.sections) {
        if (section.virtual_size > section.raw_size) total += section.virtual_size - section.raw_size;
    }
    return total;
}

}  // namespace

// A per-run start holds its 64 KiB paths, the run mark's and the sweep's
// paths, the record chunks and the child's command line: some 0.8 MiB. What
// only a cache build's check uses (its 1 MiB contents buffer, 1 MiB of paths
// and directory listers) and what only a failed load's report uses (the
// missing import's walk, 0.45 MiB) come from the heap when they are needed;
// either back in the image puts it over 1 MiB.
TEST(LauncherImage, APerRunStartCommitsNoneOfTheCacheChecksOrAFailedLoadsBuffers)
{
    constexpr uint64_t bound = 1024 * 1024;
    for (const char* name : {"launcher-console.exe", "launcher-gui.exe"}) {
        SCOPED_TRACE(name);
        const std::string bytes = read_file(std::string(VOSKAR_KIT_DIR) + "/" + name);
        pe_image image;
        ASSERT_EQ(read_pe_image(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &image), nullptr);
        const uint64_t zero_filled = zero_filled_bytes(image);
        EXPECT_GT(zero_filled, 0u);
        EXPECT_LT(zero_filled, bound);
    }
}
