// Where the cache check's buffers come from: the heap, through the
// system-call table, when a cache build first checks, lists or reads its
// stamp, and the contents buffer only when a file must be read. A refused
// allocation ends the run with the launcher's report of it.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "launcher/cache/cache_check.h"
#include "launcher/cache/cache_manifest.h"
#include "rules/content_digest.h"
#include "tests/win/core/core_test_util.h"
#include "tests/win/support/support.h"
#include "tests/win/support/system_call_guard.h"

namespace {

// The check's own allocations are of 1 MiB or more (its paths and listers,
// its contents buffer); smaller ones are other code's and always granted.
constexpr SIZE_T large = 1 << 20;
int large_granted = 0;
int large_allowed = 0;

LPVOID WINAPI counted_heap_alloc(HANDLE heap, DWORD flags, SIZE_T bytes)
{
    if (bytes >= large && large_granted++ >= large_allowed) return nullptr;
    return HeapAlloc(heap, flags, bytes);
}

// One cached record, a.txt of three bytes, that root holds as written.
const std::string contents = "abc";
unsigned char digest[content_digest_size];
wchar_t record_name[] = L"a.txt";
cached_record record;

std::wstring one_record_copy(const std::wstring& tag)
{
    const std::wstring root = core_test::shared_dir(tag);
    write_file_bytes(root + L"\\a.txt", contents);
    content_digest_of(contents.data(), contents.size(), digest);
    record = {};
    record.name = record_name;
    record.name_length = wcslen(record_name);
    record.size = contents.size();
    record.digest = digest;
    cached_records = &record;
    cached_record_count = 1;
    return L"\\\\?\\" + root;
}

void count_large_allocations(int allowed)
{
    large_granted = 0;
    large_allowed = allowed;
    system_calls.heap_alloc = counted_heap_alloc;
}

}  // namespace

TEST(CacheCheckMemory, ARefusedBufferEndsTheRunWithTheMemoryReport)
{
    system_call_guard guard;
    const std::wstring root = one_record_copy(L"copy");
    const struct {
        const char* name;
        int allowed;  // large allocations granted before the refusal
        void (*run)(const std::wstring& root);
    } cases[] = {
        {"the check's paths and listers, at the check", 0,
         [](const std::wstring& r) { check_cached_copy(r.c_str()); }},
        {"the same, at the stamp's writing", 0, [](const std::wstring& r) { write_cache_stamp(r.c_str()); }},
        {"the same, at the stamp's product", 0,
         [](const std::wstring& r) {
             wchar_t product[64];
             read_stamp_product(r.c_str(), product, 64);
         }},
        // No stamp: the file's contents must be read.
        {"the contents buffer", 1, [](const std::wstring& r) { check_cached_copy(r.c_str()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core_test::captured result;
        CORE_EXPECT_EXIT_CAPTURED(
            {
                count_large_allocations(c.allowed);
                c.run(root);
            },
            2, result);
        EXPECT_EQ(result.out, "Error, couldn't allocate memory.\r\n");
        EXPECT_EQ(result.err, "");
    }
}

TEST(CacheCheckMemory, AHitTakesTheCheckBuffersOnceAndNoContentsBuffer)
{
    system_call_guard guard;
    const std::wstring root = one_record_copy(L"copy");
    count_large_allocations(1);
    ASSERT_TRUE(write_cache_stamp(root.c_str()));
    const cache_check_result hit = check_cached_copy(root.c_str());
    EXPECT_TRUE(hit.all_sound);
    EXPECT_TRUE(hit.stamp_current);
    EXPECT_EQ(hit.files_read, 0u);
    EXPECT_EQ(large_granted, 1);
    // Without the stamp the file is read, through the one contents buffer
    // the check then takes.
    ASSERT_TRUE(DeleteFileW((root + L"\\" VOSKAR_CACHE_STAMP_NAME).c_str()));
    count_large_allocations(1);
    const cache_check_result read = check_cached_copy(root.c_str());
    EXPECT_TRUE(read.all_sound);
    EXPECT_EQ(read.files_read, 1u);
    EXPECT_EQ(large_granted, 1);
}
