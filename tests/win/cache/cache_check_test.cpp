// The cache's check and stamp on a small copy under Wine, with the listing
// and the file calls passed through the seam: the listing can report a
// reparse point where Wine shows none (a junction, a directory link), and
// writes and renames can be failed. The records are set here as the
// manifest would give them.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/cache/cache_check.h"
#include "launcher/cache/cache_manifest.h"
#include "rules/content_digest.h"
#include "runtime/system_calls.h"
#include "tests/win/support/support.h"
#include "tests/win/support/system_call_guard.h"

namespace {

struct record_text {
    const wchar_t* name;
    const char* contents;
};
constexpr record_text record_texts[] = {
    {L"a.txt", "alpha"},
    {L"d\\b.txt", "beta beta"},
    {L"d\\e\\c.txt", "gamma"},
};
constexpr size_t record_total = sizeof record_texts / sizeof record_texts[0];
unsigned char digests[record_total][content_digest_size];

// The records as the manifest gives them, once per process (the check
// indexes them once).
void set_records()
{
    static cached_record records[record_total];
    if (cached_records == records) return;
    for (size_t i = 0; i < record_total; ++i) {
        const size_t length = wcslen(record_texts[i].name);
        records[i] = {};
        records[i].name = _wcsdup(record_texts[i].name);
        records[i].name_length = length;
        records[i].size = strlen(record_texts[i].contents);
        content_digest_of(record_texts[i].contents, records[i].size, digests[i]);
        records[i].digest = digests[i];
    }
    cached_records = records;
    cached_record_count = record_total;
}

// A complete copy below a fresh scratch directory (place): its plain path,
// and root, its "\\?\" path, which the check takes.
struct copy_place {
    std::wstring place;
    std::wstring plain;
    std::wstring root;
};

copy_place make_copy(const wchar_t* name)
{
    set_records();
    copy_place copy;
    copy.place = make_launch_place(name).root;
    copy.plain = full_path(copy.place + L"\\copy");
    copy.root = L"\\\\?\\" + copy.plain;
    make_directories(copy.plain + L"\\d\\e");
    for (const record_text& record : record_texts)
        write_file_bytes(copy.plain + L"\\" + record.name, record.contents);
    return copy;
}

// Listed names (the last component) that the listing reports as reparse
// points, as a junction or a directory link shows on Windows.
std::vector<std::wstring> reported_links;

BOOL WINAPI listing_with_links(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID buffer, DWORD size)
{
    if (!default_system_calls.get_file_information_by_handle_ex(handle, kind, buffer, size)) return FALSE;
    if (kind != FileIdBothDirectoryInfo && kind != FileIdBothDirectoryRestartInfo) return TRUE;
    auto* at = static_cast<unsigned char*>(buffer);
    for (;;) {
        auto* entry = reinterpret_cast<FILE_ID_BOTH_DIR_INFO*>(at);
        const std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
        for (const std::wstring& link : reported_links) {
            if (name == link) entry->FileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        }
        if (entry->NextEntryOffset == 0) return TRUE;
        at += entry->NextEntryOffset;
    }
}

int reads = 0;
BOOL WINAPI counted_read(HANDLE file, LPVOID buffer, DWORD size, LPDWORD got, LPOVERLAPPED overlapped)
{
    ++reads;
    return default_system_calls.read_file(file, buffer, size, got, overlapped);
}

// Writes that fail after the first bytes are on the disk, as a full disk does.
BOOL WINAPI failed_write(HANDLE file, LPCVOID bytes, DWORD size, LPDWORD written, LPOVERLAPPED overlapped)
{
    if (size > 4) default_system_calls.write_file(file, bytes, 4, written, overlapped);
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
}

BOOL WINAPI failed_move(LPCWSTR, LPCWSTR, DWORD)
{
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

// Names in directory that begin with the stamp's name.
std::vector<std::wstring> stamp_names(const std::wstring& directory)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW entry;
    HANDLE listing = FindFirstFileW((directory + L"\\cachetag.dat*").c_str(), &entry);
    if (listing == INVALID_HANDLE_VALUE) return names;
    do names.push_back(entry.cFileName);
    while (FindNextFileW(listing, &entry));
    FindClose(listing);
    return names;
}

}  // namespace

// A complete copy is sound once its contents are read; stamped, a later
// check reads nothing; a file rewritten in place with its size kept is read
// and found wanting, and only that one.
TEST(CacheCheck, AStampedCopyIsTakenOnItsFactsAndOnlyATouchedFileIsRead)
{
    system_call_guard guard;
    const copy_place copy = make_copy(L"cache-check-facts");
    const std::wstring& root = copy.root;
    system_calls.read_file = counted_read;

    cache_check_result check = check_cached_copy(root.c_str());
    EXPECT_TRUE(check.listed && check.all_sound);
    EXPECT_FALSE(check.stamp_current);
    EXPECT_EQ(check.files_read, record_total);
    EXPECT_FALSE(check.holds_link);
    EXPECT_EQ(check.misplaced, 0u);

    ASSERT_TRUE(write_cache_stamp(root.c_str()));
    EXPECT_EQ(stamp_names(root), std::vector<std::wstring>({L"cachetag.dat"}));
    reads = 0;
    check = check_cached_copy(root.c_str());
    EXPECT_TRUE(check.all_sound && check.stamp_current);
    EXPECT_EQ(check.files_read, 0u);
    EXPECT_EQ(reads, 1) << "the stamp alone is read";

    write_file_bytes(copy.plain + L"\\d\\b.txt", "beta BETA");
    check = check_cached_copy(root.c_str());
    EXPECT_FALSE(check.all_sound);
    EXPECT_FALSE(check.stamp_current);
    EXPECT_EQ(check.files_read, 1u);
    EXPECT_TRUE(cached_records[0].sound);
    EXPECT_FALSE(cached_records[1].sound);
    EXPECT_TRUE(cached_records[2].sound);
    remove_tree(copy.place);
}

// Entries of the wrong kind where a record, a record's directory or the
// stamp belongs are noted and removed; a reparse point where a directory or
// a file belongs marks the copy as holding a link, and such a copy is never
// stamped.
TEST(CacheCheck, EntriesOfTheWrongKindAndLinksAreNotedAndNoStampCoversThem)
{
    system_call_guard guard;
    const copy_place copy = make_copy(L"cache-check-kinds");
    const std::wstring& root = copy.root;
    const std::wstring& plain = copy.plain;
    remove_tree(plain + L"\\d\\e");
    write_file_bytes(plain + L"\\d\\e", "a file where a directory belongs");
    DeleteFileW((plain + L"\\a.txt").c_str());
    make_directories(plain + L"\\a.txt");
    make_directories(plain + L"\\cachetag.dat");

    cache_check_result check = check_cached_copy(root.c_str());
    EXPECT_EQ(check.misplaced, 3u);
    EXPECT_FALSE(check.all_sound);
    EXPECT_FALSE(check.holds_link);
    EXPECT_FALSE(write_cache_stamp(root.c_str()));
    EXPECT_TRUE(is_directory(plain + L"\\cachetag.dat")) << "nothing was written in its place";
    ASSERT_TRUE(remove_misplaced_entries(root.c_str()));
    EXPECT_FALSE(path_exists(plain + L"\\a.txt"));
    EXPECT_FALSE(path_exists(plain + L"\\d\\e"));
    EXPECT_FALSE(path_exists(plain + L"\\cachetag.dat"));
    check = check_cached_copy(root.c_str());
    EXPECT_EQ(check.misplaced, 0u);

    // Reported as reparse points: a directory that leads elsewhere, a file
    // that is a link. Neither is a plain entry of the copy.
    write_file_bytes(plain + L"\\a.txt", "alpha");
    make_directories(plain + L"\\d\\e");
    write_file_bytes(plain + L"\\d\\e\\c.txt", "gamma");
    system_calls.get_file_information_by_handle_ex = listing_with_links;
    const struct {
        std::vector<std::wstring> links;
        size_t misplaced;
    } cases[] = {
        {{L"e"}, 1},
        {{L"a.txt"}, 1},
        {{L"d"}, 1},
        {{L"b.txt", L"c.txt"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(to_utf8(c.links[0]));
        reported_links = c.links;
        check = check_cached_copy(root.c_str());
        EXPECT_TRUE(check.holds_link);
        EXPECT_EQ(check.misplaced, c.misplaced);
        EXPECT_FALSE(write_cache_stamp(root.c_str()));
    }
    reported_links.clear();
    check = check_cached_copy(root.c_str());
    EXPECT_FALSE(check.holds_link);
    EXPECT_TRUE(check.all_sound);
    EXPECT_TRUE(write_cache_stamp(root.c_str()));
    remove_tree(copy.place);
}

// A stamp that cannot be written whole, or renamed into place, leaves the
// old stamp as it was and no work file behind.
TEST(CacheCheck, AStampThatFailsLeavesTheOldOneAndNoWorkFile)
{
    system_call_guard guard;
    const copy_place copy = make_copy(L"cache-check-stamp");
    const std::wstring& root = copy.root;
    const std::wstring& plain = copy.plain;
    ASSERT_TRUE(write_cache_stamp(root.c_str()));
    const std::string stamp = read_file_bytes(plain + L"\\cachetag.dat");
    write_file_bytes(plain + L"\\a.txt", "ALPHA");  // a new stamp would differ

    system_calls.write_file = failed_write;
    EXPECT_FALSE(write_cache_stamp(root.c_str()));
    EXPECT_EQ(stamp_names(plain), std::vector<std::wstring>({L"cachetag.dat"})) << "a half-written stamp stayed";
    EXPECT_EQ(read_file_bytes(plain + L"\\cachetag.dat"), stamp);
    system_calls.write_file = default_system_calls.write_file;

    system_calls.move_file_ex = failed_move;
    EXPECT_FALSE(write_cache_stamp(root.c_str()));
    EXPECT_EQ(stamp_names(plain), std::vector<std::wstring>({L"cachetag.dat"})) << "an unrenamed stamp stayed";
    EXPECT_EQ(read_file_bytes(plain + L"\\cachetag.dat"), stamp);
    system_calls.move_file_ex = default_system_calls.move_file_ex;

    EXPECT_TRUE(write_cache_stamp(root.c_str()));
    EXPECT_NE(read_file_bytes(plain + L"\\cachetag.dat"), stamp);
    EXPECT_EQ(stamp_names(plain), std::vector<std::wstring>({L"cachetag.dat"}));
    remove_tree(copy.place);
}
