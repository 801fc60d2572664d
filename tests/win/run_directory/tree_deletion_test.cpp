// delete_directory_tree: over a small file system faked through the seam
// (every call it makes, the order, links never followed, nothing outside the
// directory touched, depth without limit, no directory tried before its
// entries while helpers delete them), and over real files under Wine
// (read-only entries, long paths, a held file, a host symbolic link).
#include <gtest/gtest.h>

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "launcher/run_directory/tree_deletion.h"
#include "runtime/system_calls.h"
#include "scratch_drive.h"
#include "tests/win/support/scratch_place_guard.h"
#include "tests/win/support/system_call_guard.h"
#include "tests/win/support/test_files.h"
#include "tests/win/support/text.h"
#include "tree_deletion_links.h"

namespace {

// --- a file system in memory --------------------------------------------------
//
// Entries are opened, named and deleted through handles. A node may stand for
// a host symbolic link as Wine shows one: the listing and the attributes give
// what the test says (a plain file, a directory reparse point), while a path
// through it, or a handle opened on it whatever the flags, reaches its target,
// and deleting through that handle deletes the target.

struct fake_node {
    DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;
    bool in_use = false;      // opened without delete sharing
    bool unlistable = false;  // its listing is refused
    std::wstring target;      // a host link: where any path through it leads
    bool tried = false;       // opened for its deletion
    // Open in another process that shares deletion (a scanner, a loaded
    // image): a classic deletion leaves its name until that process lets
    // go, which no test does; a POSIX one takes the name at once.
    bool held_elsewhere = false;
    bool name_kept = false;         // deleted, its name still there
    DWORD refusal = ERROR_SUCCESS;  // what every disposition of it gives
};

struct fake_listing {
    std::vector<std::pair<std::wstring, DWORD>> entries;
    size_t next = 0;
    bool open = true;
    std::wstring rel;  // what it lists
};

struct fake_handle {
    std::wstring object;  // the path of what it holds, links resolved
    DWORD access = 0;
    bool open = true;
    bool delete_pending = false;
    bool posix = false;  // deleted with POSIX semantics
};

std::map<std::wstring, fake_node> nodes;  // full "\\?\" paths
std::vector<fake_listing> listings;
std::vector<fake_handle> handles;
std::wstring fake_root;                // the directory being deleted
std::vector<std::wstring> operations;  // "del <rel>", "rmdir <rel>", "attr <rel>", "list <rel>"
std::vector<std::wstring> faults;

constexpr size_t first_file_handle = 0x10000;  // listings count from 1

// Helper threads call in too: one call at a time.
SRWLOCK fake_lock = SRWLOCK_INIT;
struct fake_guard {
    fake_guard()
    {
        AcquireSRWLockExclusive(&fake_lock);
    }
    ~fake_guard()
    {
        ReleaseSRWLockExclusive(&fake_lock);
    }
    fake_guard(const fake_guard&) = delete;
    fake_guard& operator=(const fake_guard&) = delete;
};

// Deletions of the files below held_below wait until the walk has done
// release_on ("list <rel>" or "close <rel>"): they finish on a helper while
// the walk is elsewhere. A walk that waits for them instead never gets there;
// the guard then lets them go, as a fault.
std::wstring held_below;
std::wstring release_on;
bool released = false;
CONDITION_VARIABLE release = CONDITION_VARIABLE_INIT;
constexpr ULONGLONG hold_guard_ms = 20000;

DWORD walk_thread = 0;
std::vector<std::wstring> removed_on_helpers;  // directories, in order

// Whether the extended disposition (Windows 10 1709 on) is there, as it is
// not under Wine; and the flags of each request for it.
bool extended_supported = false;
std::vector<DWORD> extended_flags;

// Allocations of the code under test: each period-th fails (0: none).
int heap_failure_period = 0;
int heap_calls = 0;
bool is_below_or_root(const std::wstring& path)
{
    return path == fake_root || path.compare(0, fake_root.size() + 1, fake_root + L"\\") == 0;
}

std::wstring relative(const std::wstring& path)
{
    if (!is_below_or_root(path)) {
        faults.push_back(L"outside the directory: " + path);
        return path;
    }
    return path == fake_root ? L"." : path.substr(fake_root.size() + 1);
}

bool has_children(const std::wstring& path)
{
    auto it = nodes.upper_bound(path + L"\\");
    return it != nodes.end() && it->first.compare(0, path.size() + 1, path + L"\\") == 0;
}

// A volume's root, or a directory above the tree that the test does not list.
bool is_implicit_directory(const std::wstring& path)
{
    if (path.size() == 6 && path.compare(0, 4, L"\\\\?\\") == 0 && path[5] == L':') return true;
    return fake_root.compare(0, path.size() + 1, path + L"\\") == 0;
}

// Every host link on the way replaced by its target; with the last one too
// when follow_last.
size_t host_links = 0;  // nodes with a target

std::wstring resolve(std::wstring path, bool follow_last)
{
    if (host_links == 0) return path;
    for (int hops = 0; hops < 40; ++hops) {
        bool changed = false;
        for (const auto& [link, node] : nodes) {
            if (node.target.empty()) continue;
            const bool through = path.compare(0, link.size() + 1, link + L"\\") == 0;
            if (through || (follow_last && path == link)) {
                path = node.target + path.substr(link.size());
                changed = true;
                break;
            }
        }
        if (!changed) return path;
    }
    return path;
}

std::wstring parent_of(const std::wstring& path)
{
    return path.substr(0, path.rfind(L'\\'));
}

bool directory_exists(const std::wstring& path)
{
    auto it = nodes.find(path);
    return it != nodes.end() ? (it->second.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 : is_implicit_directory(path);
}

DWORD WINAPI fake_get_attributes(LPCWSTR given)
{
    const fake_guard guard;
    const std::wstring path = resolve(given, false);  // the attributes of a link itself, as Wine gives them
    auto it = nodes.find(path);
    if (it == nodes.end()) {
        SetLastError(directory_exists(parent_of(path)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    return it->second.attributes;
}

void note_done(const std::wstring& step)
{
    if (!release_on.empty() && step == release_on) {
        released = true;
        WakeAllConditionVariable(&release);
    }
}

void hold_if_below(const std::wstring& object)
{
    if (held_below.empty() || !is_below_or_root(object)) return;
    const std::wstring rel = relative(object);
    if (rel.compare(0, held_below.size() + 1, held_below + L"\\") != 0) return;
    const ULONGLONG deadline = GetTickCount64() + hold_guard_ms;
    while (!released) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) {
            faults.push_back(L"the walk waited for the entries of " + held_below);
            released = true;
            break;
        }
        SleepConditionVariableSRW(&release, &fake_lock, static_cast<DWORD>(deadline - now), 0);
    }
}

// No directory is opened for its removal while an entry of it is untried.
void check_entries_tried(const std::wstring& directory)
{
    const std::wstring prefix = directory + L"\\";
    for (auto it = nodes.upper_bound(prefix); it != nodes.end() && it->first.compare(0, prefix.size(), prefix) == 0;
         ++it) {
        if (!it->second.tried)
            faults.push_back(L"removal of " + relative(directory) + L" tried before " + relative(it->first));
    }
}

// The file system takes paths of up to 32,767 units; a longer one is a
// fault of the caller (and one built past its buffer may have no end).
bool past_the_longest(const wchar_t* path)
{
    if (wcsnlen(path, 32768) < 32768) return false;
    faults.push_back(L"a path past the longest: " + std::wstring(path, 40) + L"...");
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return true;
}

void fill_entry(const std::pair<std::wstring, DWORD>& entry, WIN32_FIND_DATAW* data)
{
    *data = {};
    data->dwFileAttributes = entry.second;
    wcsncpy(data->cFileName, entry.first.c_str(), MAX_PATH - 1);
}

HANDLE WINAPI fake_find_first(LPCWSTR pattern, FINDEX_INFO_LEVELS level, LPVOID data, FINDEX_SEARCH_OPS search,
                              LPVOID, DWORD flags)
{
    const fake_guard guard;
    if (past_the_longest(pattern)) return INVALID_HANDLE_VALUE;
    std::wstring given = pattern;
    if (given.size() < 2 || given.substr(given.size() - 2) != L"\\*") faults.push_back(L"pattern " + given);
    given.resize(given.size() - 2);
    operations.push_back(L"list " + relative(given));
    if (level != FindExInfoBasic || search != FindExSearchNameMatch || flags != FIND_FIRST_EX_LARGE_FETCH)
        faults.push_back(L"listing parameters");
    const std::wstring dir = resolve(given, true);  // a listing follows links
    auto it = nodes.find(dir);
    if (it == nodes.end() || (it->second.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (it->second.unlistable) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (it->second.attributes & FILE_ATTRIBUTE_REPARSE_POINT) faults.push_back(L"followed a link: " + dir);
    fake_listing listing;
    listing.entries = {{L".", FILE_ATTRIBUTE_DIRECTORY}, {L"..", FILE_ATTRIBUTE_DIRECTORY}};
    const std::wstring prefix = dir + L"\\";
    for (auto child = nodes.upper_bound(prefix);
         child != nodes.end() && child->first.compare(0, prefix.size(), prefix) == 0; ++child) {
        const std::wstring name = child->first.substr(prefix.size());
        if (name.find(L'\\') == std::wstring::npos) listing.entries.emplace_back(name, child->second.attributes);
    }
    fill_entry(listing.entries[0], static_cast<WIN32_FIND_DATAW*>(data));
    listing.next = 1;
    listing.rel = relative(given);
    listings.push_back(listing);
    note_done(L"list " + listing.rel);
    return reinterpret_cast<HANDLE>(listings.size());
}

BOOL WINAPI fake_find_next(HANDLE handle, LPWIN32_FIND_DATAW data)
{
    const fake_guard guard;
    fake_listing& listing = listings.at(reinterpret_cast<size_t>(handle) - 1);
    if (!listing.open) faults.push_back(L"listing used after its close");
    if (listing.next >= listing.entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    fill_entry(listing.entries[listing.next++], data);
    return TRUE;
}

BOOL WINAPI fake_find_close(HANDLE handle)
{
    const fake_guard guard;
    fake_listing& listing = listings.at(reinterpret_cast<size_t>(handle) - 1);
    if (!listing.open) faults.push_back(L"listing closed twice");
    listing.open = false;
    note_done(L"close " + listing.rel);
    return TRUE;
}

HANDLE WINAPI fake_create_file(LPCWSTR given, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition,
                               DWORD flags, HANDLE)
{
    const fake_guard guard;
    if (past_the_longest(given)) return INVALID_HANDLE_VALUE;
    std::wstring path = given;
    // A directory given with its final backslash (a volume's root "\\\\?\\C:\\" too).
    if (path.size() >= 7 && path.back() == L'\\') path.pop_back();
    if (disposition != OPEN_EXISTING) faults.push_back(L"create disposition");
    if ((flags & FILE_FLAG_BACKUP_SEMANTICS) == 0) faults.push_back(L"opened without backup semantics: " + path);
    if ((access & DELETE) != 0) {
        auto listed = nodes.find(path);
        if (listed != nodes.end()) {
            listed->second.tried = true;
            if ((listed->second.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
                FILE_ATTRIBUTE_DIRECTORY)
                check_entries_tried(path);
        }
        if ((flags & FILE_FLAG_OPEN_REPARSE_POINT) == 0)
            faults.push_back(L"opened for deletion through links: " + path);
        if (share != (FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)) faults.push_back(L"share " + path);
    }
    // A host link is followed whatever the flags: the handle holds its target.
    const std::wstring object = resolve(path, true);
    auto it = nodes.find(object);
    if (it == nodes.end() && !is_implicit_directory(object)) {
        SetLastError(directory_exists(parent_of(object)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (it != nodes.end() && it->second.name_kept) {  // deletion pending: no one opens it again
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    if (it != nodes.end() && it->second.in_use && (access & DELETE) != 0) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    handles.push_back(fake_handle{object, access});
    return reinterpret_cast<HANDLE>(first_file_handle + handles.size() - 1);
}

fake_handle& handle_of(HANDLE handle)
{
    fake_handle& h = handles.at(reinterpret_cast<size_t>(handle) - first_file_handle);
    if (!h.open) faults.push_back(L"handle used after its close");
    return h;
}

BOOL WINAPI fake_get_information(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID buffer, DWORD size)
{
    const fake_guard guard;
    const fake_handle& h = handle_of(handle);
    if (kind != FileNameInfo) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The name below the volume: past "\\?\C:", or past "\\?\UNC".
    std::wstring name = h.object.substr(h.object.compare(0, 8, L"\\\\?\\UNC\\") == 0 ? 7 : 6);
    if (name.empty()) name = L"\\";
    auto* info = static_cast<FILE_NAME_INFO*>(buffer);
    const size_t bytes = name.size() * sizeof(wchar_t);
    if (offsetof(FILE_NAME_INFO, FileName) + bytes > size) {
        SetLastError(ERROR_MORE_DATA);
        return FALSE;
    }
    info->FileNameLength = static_cast<DWORD>(bytes);
    memcpy(info->FileName, name.data(), bytes);
    return TRUE;
}

constexpr FILE_INFO_BY_HANDLE_CLASS extended_disposition = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD extended_delete = 0x1;
constexpr DWORD extended_posix = 0x2;
constexpr DWORD extended_ignore_read_only = 0x10;

BOOL WINAPI fake_set_information(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID buffer, DWORD)
{
    const fake_guard guard;
    const bool extended = kind == extended_disposition;
    if (kind == FileDispositionInfo || extended) hold_if_below(std::wstring(handle_of(handle).object));
    fake_handle& h = handle_of(handle);  // the table may have grown meanwhile
    auto it = nodes.find(h.object);
    if (extended && !extended_supported) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (kind == FileBasicInfo) {
        operations.push_back(L"attr " + relative(h.object));
        if ((h.access & FILE_WRITE_ATTRIBUTES) == 0) faults.push_back(L"attributes set without the access");
        if (it == nodes.end()) return FALSE;
        const DWORD attributes = static_cast<FILE_BASIC_INFO*>(buffer)->FileAttributes;
        // Only the settable part changes; a directory stays a directory.
        it->second.attributes = (it->second.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) |
                                (attributes == FILE_ATTRIBUTE_NORMAL ? 0 : attributes);
        return TRUE;
    }
    if (kind != FileDispositionInfo && !extended) {
        faults.push_back(L"information class");
        return FALSE;
    }
    DWORD flags = 0;
    if (extended) {
        flags = *static_cast<DWORD*>(buffer);
        extended_flags.push_back(flags);
    } else if (static_cast<FILE_DISPOSITION_INFO*>(buffer)->DeleteFile) {
        flags = extended_delete;
    }
    const bool is_directory = it != nodes.end() && (it->second.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    operations.push_back((is_directory ? L"rmdir " : L"del ") + relative(h.object));
    if ((h.access & DELETE) == 0) faults.push_back(L"disposition without delete access");
    DWORD error = ERROR_SUCCESS;
    if (it == nodes.end())
        error = ERROR_ACCESS_DENIED;  // a volume's root, a directory above
    else if (it->second.refusal != ERROR_SUCCESS)
        error = it->second.refusal;
    else if ((it->second.attributes & FILE_ATTRIBUTE_READONLY) && (flags & extended_ignore_read_only) == 0)
        error = ERROR_ACCESS_DENIED;
    // A link goes as the link; what it points at is elsewhere.
    else if (is_directory && (it->second.attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && has_children(h.object))
        error = ERROR_DIR_NOT_EMPTY;
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    h.delete_pending = (flags & extended_delete) != 0;
    h.posix = (flags & extended_posix) != 0;
    if (is_directory && GetCurrentThreadId() != walk_thread) removed_on_helpers.push_back(relative(h.object));
    return TRUE;
}

BOOL WINAPI fake_close_handle(HANDLE handle)
{
    const fake_guard guard;
    fake_handle& h = handle_of(handle);
    h.open = false;
    if (h.delete_pending) {
        auto it = nodes.find(h.object);
        if (it != nodes.end() && it->second.held_elsewhere && !h.posix)
            it->second.name_kept = true;
        else
            nodes.erase(h.object);
    }
    return TRUE;
}

// Deleting by name is what let a link lead out of the tree.
BOOL WINAPI fake_delete_by_name(LPCWSTR path)
{
    const fake_guard guard;
    faults.push_back(std::wstring(L"deleted by name: ") + path);
    return FALSE;
}

BOOL WINAPI fake_set_attributes_by_name(LPCWSTR path, DWORD)
{
    const fake_guard guard;
    faults.push_back(std::wstring(L"attributes set by name: ") + path);
    return FALSE;
}

LPVOID WINAPI fake_heap_alloc(HANDLE heap, DWORD flags, SIZE_T bytes)
{
    const fake_guard guard;
    if (heap_failure_period > 0 && ++heap_calls % heap_failure_period == 0) return nullptr;
    return HeapAlloc(heap, flags, bytes);
}

constexpr DWORD dir = FILE_ATTRIBUTE_DIRECTORY;
constexpr DWORD link = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
constexpr DWORD file = FILE_ATTRIBUTE_ARCHIVE;
constexpr DWORD read_only = FILE_ATTRIBUTE_READONLY;

class FakeTreeDeletion : public testing::Test {
protected:
    void SetUp() override
    {
        nodes.clear();
        listings.clear();
        handles.clear();
        host_links = 0;
        operations.clear();
        faults.clear();
        held_below.clear();
        release_on.clear();
        released = false;
        walk_thread = GetCurrentThreadId();
        removed_on_helpers.clear();
        heap_failure_period = 0;
        heap_calls = 0;
        extended_supported = false;
        extended_flags.clear();
        forget_extended_disposition_refusal();
        fake_root = L"\\\\?\\C:\\temp\\onefile_1";
        system_calls.get_file_attributes = fake_get_attributes;
        system_calls.find_first_file_ex = fake_find_first;
        system_calls.find_next_file = fake_find_next;
        system_calls.find_close = fake_find_close;
        system_calls.create_file = fake_create_file;
        system_calls.get_file_information_by_handle_ex = fake_get_information;
        system_calls.set_file_information_by_handle = fake_set_information;
        system_calls.close_handle = fake_close_handle;
        system_calls.delete_file = fake_delete_by_name;
        system_calls.remove_directory = fake_delete_by_name;
        system_calls.set_file_attributes = fake_set_attributes_by_name;
        system_calls.heap_alloc = fake_heap_alloc;
    }
    void TearDown() override
    {
        limit_tree_deletion_helpers(2);
        for (const fake_listing& listing : listings) EXPECT_FALSE(listing.open) << "a listing left open";
        for (const fake_handle& handle : handles) EXPECT_FALSE(handle.open) << "a handle left open";
        EXPECT_EQ(faults, std::vector<std::wstring>{});
    }
    // rel "." is the directory itself; other names are below it.
    static fake_node& add(const std::wstring& rel, DWORD attributes, bool in_use = false)
    {
        fake_node& node = nodes[rel == L"." ? fake_root : fake_root + L"\\" + rel];
        node = fake_node{attributes, in_use};
        return node;
    }
    // A host symbolic link: listed with these attributes, leading to target.
    static void add_host_link(const std::wstring& rel, DWORD attributes, const std::wstring& target)
    {
        add(rel, attributes).target = target;
        ++host_links;
    }
    static void add_outside(const std::wstring& path, DWORD attributes)
    {
        nodes[path] = fake_node{attributes, false};
    }
    static std::vector<std::wstring> remaining()
    {
        std::vector<std::wstring> left;
        for (const auto& [path, node] : nodes) left.push_back(path);
        return left;
    }

    system_call_guard seam;
};

TEST_F(FakeTreeDeletion, BottomUpWithReadOnlyEntriesAndLinksRemovedAsLinks)
{
    add(L".", dir);
    add(L"a.dll", file);
    add(L"empty", dir);
    add(L"lib", dir | read_only);
    add(L"lib\\locked.txt", file | read_only);
    add(L"lib\\sub", dir);
    add(L"lib\\sub\\deep.bin", file);
    add(L"to outside", link);  // a junction to C:\keep
    add(L"file link", file | FILE_ATTRIBUTE_REPARSE_POINT);
    add(L"unlistable", dir).unlistable = true;  // empty, and it goes all the same
    add_outside(L"\\\\?\\C:\\keep", dir);
    add_outside(L"\\\\?\\C:\\keep\\precious.txt", file);

    EXPECT_TRUE(delete_directory_tree(L"C:\\temp\\onefile_1"));
    EXPECT_EQ(operations, (std::vector<std::wstring>{
                              L"list .",
                              L"del a.dll",
                              L"list empty",
                              L"rmdir empty",
                              L"del file link",
                              L"list lib",
                              L"del lib\\locked.txt",  // refused while read-only
                              L"attr lib\\locked.txt",
                              L"del lib\\locked.txt",
                              L"list lib\\sub",
                              L"del lib\\sub\\deep.bin",
                              L"rmdir lib\\sub",
                              L"rmdir lib",  // refused while read-only
                              L"attr lib",
                              L"rmdir lib",
                              L"rmdir to outside",
                              L"list unlistable",
                              L"rmdir unlistable",
                              L"rmdir .",
                          }));
    EXPECT_EQ(remaining(), (std::vector<std::wstring>{L"\\\\?\\C:\\keep", L"\\\\?\\C:\\keep\\precious.txt"}));
}

// Entries whose path leads out of the tree while the listing shows nothing of
// it, as host links do under Wine: each stays, and so does what it leads to.
TEST_F(FakeTreeDeletion, WhatANameLeadsToOutsideTheTreeStaysAndSoDoesTheName)
{
    const std::wstring home = L"\\\\?\\C:\\home\\user";
    add(L".", dir);
    add(L"plain.txt", file);
    add_host_link(L"notes link", file, home + L"\\notes.txt");  // listed as a plain file
    add_host_link(L"docs link", link, home + L"\\docs");
    add_host_link(L"empty link", link, home + L"\\empty");
    // On a host that tells names apart by case, a directory beside the tree.
    add_host_link(L"beside link", file, L"\\\\?\\C:\\temp\\ONEFILE_1\\beside link");
    add_host_link(L"inner link", file, fake_root + L"\\plain.txt");  // goes with its target, as a dangling name
    // Listed as a directory, and led elsewhere by the time it is opened.
    add_host_link(L"swapped", dir, home);
    add_outside(home, dir);
    add_outside(home + L"\\notes.txt", file);
    add_outside(home + L"\\docs", dir);
    add_outside(home + L"\\docs\\letter.txt", file);
    add_outside(home + L"\\empty", dir);
    add_outside(L"\\\\?\\C:\\temp\\ONEFILE_1", dir);
    add_outside(L"\\\\?\\C:\\temp\\ONEFILE_1\\beside link", file);
    const std::vector<std::wstring> outside = {L"\\\\?\\C:\\home\\user",
                                               L"\\\\?\\C:\\home\\user\\docs",
                                               L"\\\\?\\C:\\home\\user\\docs\\letter.txt",
                                               L"\\\\?\\C:\\home\\user\\empty",
                                               L"\\\\?\\C:\\home\\user\\notes.txt",
                                               L"\\\\?\\C:\\temp\\ONEFILE_1",
                                               L"\\\\?\\C:\\temp\\ONEFILE_1\\beside link"};

    EXPECT_FALSE(delete_directory_tree(L"C:\\temp\\onefile_1"));
    std::vector<std::wstring> expected = outside;
    for (const wchar_t* name :
         {L"", L"\\beside link", L"\\docs link", L"\\empty link", L"\\inner link", L"\\notes link", L"\\swapped"})
        expected.push_back(fake_root + name);
    EXPECT_EQ(remaining(), expected);
    // Listed through, never deleted through.
    EXPECT_EQ(std::count(operations.begin(), operations.end(), L"list swapped"), 1);
}

TEST_F(FakeTreeDeletion, ARootThatIsAHostLinkStaysAndSoDoesItsTarget)
{
    // Elsewhere, or beside the tree under a name that begins with the
    // root's: the handle's name must be the root's, not only start with it.
    for (const wchar_t* target : {L"\\\\?\\C:\\elsewhere", L"\\\\?\\C:\\temp\\onefile_1.kept"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(target)));
        SetUp();
        add_host_link(L".", link, target);  // an empty directory: removable, were it reached
        add_outside(target, dir);
        EXPECT_FALSE(delete_directory_tree(L"C:\\temp\\onefile_1"));
        std::vector<std::wstring> expected = {target, fake_root};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(remaining(), expected);
        TearDown();
    }
}

TEST_F(FakeTreeDeletion, AFileInUseStaysWithItsDirectoriesAndTheRestGoes)
{
    add(L".", dir);
    add(L"a", dir);
    add(L"a\\held.dll", file, true);
    add(L"a\\other.dll", file);
    add(L"b.txt", file);
    EXPECT_FALSE(delete_directory_tree(L"C:\\temp\\onefile_1\\"));  // a final backslash is the same directory
    EXPECT_EQ(remaining(), (std::vector<std::wstring>{fake_root, fake_root + L"\\a", fake_root + L"\\a\\held.dll"}));
}

TEST_F(FakeTreeDeletion, DepthHasNoLimitBeyondThePathLength)
{
    // 3,000 levels, a path of 6,000 units: no recursion, no small fixed depth.
    add(L".", dir);
    std::wstring rel;
    for (int level = 0; level < 3000; ++level) {
        rel += (level ? L"\\" : L"") + std::wstring(L"d");
        add(rel, dir);
    }
    add(rel + L"\\leaf.txt", file);
    EXPECT_TRUE(delete_directory_tree(L"C:\\temp\\onefile_1"));
    EXPECT_EQ(remaining(), std::vector<std::wstring>{});
}

TEST_F(FakeTreeDeletion, RefusesWhatIsNoDirectoryBelowAVolume)
{
    fake_root = L"\\\\?\\C:";
    add(L".", dir);
    add_outside(L"\\\\?\\C:\\file.txt", file);
    add_outside(L"\\\\?\\UNC\\server\\share", dir);
    add_outside(L"\\\\?\\UNC\\server\\share\\data", file);
    const std::vector<std::wstring> before = remaining();
    struct refusal {
        const wchar_t* directory;
        bool result;  // gone afterwards: only for a path that names nothing
    } cases[] = {
        {L"C:\\", false},
        {L"C:", false},
        {L"\\\\?\\C:\\", false},
        {L"\\\\server\\share", false},
        {L"\\\\server\\share\\", false},
        {L"\\\\?\\UNC\\server\\share", false},
        {L"relative\\dir", false},
        {L"\\rooted\\without\\drive", false},
        {L"", false},
        {L"C:\\file.txt", false},       // a file is not a directory to delete
        {L"C:\\missing", true},         // nothing there: nothing to do
        {L"C:\\missing\\below", true},  // nor below a parent that is not there
    };
    for (const refusal& c : cases) {
        operations.clear();
        EXPECT_EQ(delete_directory_tree(c.directory), c.result) << c.directory;
        EXPECT_EQ(operations, std::vector<std::wstring>{}) << c.directory;
    }
    EXPECT_EQ(remaining(), before);
}

TEST_F(FakeTreeDeletion, ADirectoryThatIsItselfALinkGoesAsTheLink)
{
    add(L".", link);
    add_outside(L"\\\\?\\C:\\temp\\onefile_1\\seen through the link", file);
    EXPECT_TRUE(delete_directory_tree(L"C:\\temp\\onefile_1"));
    EXPECT_EQ(operations, std::vector<std::wstring>{L"rmdir ."});
}

// A run directory right below a drive root: the root's handle reports "\\"
// with its backslash, which the entry's own name brings too.
TEST_F(FakeTreeDeletion, ADirectoryRightBelowADriveRootGoes)
{
    fake_root = L"\\\\?\\Y:\\onefile_1";
    add(L".", dir);
    add(L"main.dll", file);
    add(L"sub", dir);
    add(L"sub\\data.txt", file);
    EXPECT_TRUE(delete_directory_tree(L"Y:\\onefile_1"));
    EXPECT_EQ(remaining(), std::vector<std::wstring>{});
}

// The path of an entry has room for 32,767 units, as the file system's
// longest: one that fits goes, one a unit longer is never built (nor its
// name written past the buffer) and stays with its directories.
TEST_F(FakeTreeDeletion, AnEntryPathOfTheLongestLengthGoesAndALongerOneStays)
{
    constexpr size_t longest = 32767;
    add(L".", dir);
    std::wstring rel;
    std::vector<std::wstring> kept = {fake_root};
    auto full_length = [&] { return fake_root.size() + 1 + rel.size(); };
    while (longest - full_length() > 350) {
        rel += (rel.empty() ? L"" : L"\\") + std::wstring(200, L'd');
        add(rel, dir);
        kept.push_back(fake_root + L"\\" + rel);
    }
    // The last directory, named so that a file name of 100 units ends at the longest path.
    const size_t last = longest - full_length() - 1 - 1 - 100;
    rel += L"\\" + std::wstring(last, L'e');
    add(rel, dir);
    kept.push_back(fake_root + L"\\" + rel);
    const std::wstring fits = rel + L"\\" + std::wstring(100, L'f');
    const std::wstring over = rel + L"\\" + std::wstring(101, L'g');
    ASSERT_EQ(fake_root.size() + 1 + fits.size(), longest);
    add(fits, file);
    // Never reached, so its directories are tried without it.
    add(over, file).tried = true;
    kept.push_back(fake_root + L"\\" + over);

    EXPECT_FALSE(delete_directory_tree(L"C:\\temp\\onefile_1"));
    EXPECT_EQ(remaining(), kept);
}

// Where the system has the extended disposition (Windows 10 and later), a
// file that another process holds open with delete sharing still leaves
// its directory empty: the deletion asks for POSIX semantics, which take
// the name at once. A classic deletion would leave the name until that
// process let go, and with it every directory above.
TEST_F(FakeTreeDeletion, WithTheExtendedDispositionAFileHeldElsewhereLeavesNoName)
{
    extended_supported = true;
    add(L".", dir);
    add(L"sub", dir);
    add(L"sub\\scanned.dll", file).held_elsewhere = true;
    add(L"locked.txt", file | read_only);
    EXPECT_TRUE(delete_directory_tree(L"C:\\temp\\onefile_1"));
    EXPECT_EQ(remaining(), std::vector<std::wstring>{});
    ASSERT_FALSE(extended_flags.empty());
    for (const DWORD flags : extended_flags) EXPECT_EQ(flags & extended_posix, extended_posix) << flags;
    // A read-only entry goes without its attributes being cleared first.
    EXPECT_EQ(std::count(operations.begin(), operations.end(), L"attr locked.txt"), 0);
}

// A refused deletion is never taken for one that was made, whichever
// disposition the system has: the entry stays and the result says so,
// also for a root that is itself a link.
TEST_F(FakeTreeDeletion, ARefusedDeletionIsNeverTakenForDone)
{
    for (const bool extended : {false, true}) {
        for (const DWORD refusal : {DWORD{ERROR_ACCESS_DENIED}, DWORD{ERROR_SHARING_VIOLATION}}) {
            for (const DWORD root_kind : {dir, link}) {
                SCOPED_TRACE(testing::Message() << "extended " << extended << ", error " << refusal << ", root "
                                                << (root_kind == link ? "a link" : "a directory"));
                SetUp();
                extended_supported = extended;
                add(L".", root_kind).refusal = refusal;
                if (root_kind == dir) add(L"file.txt", file);
                EXPECT_FALSE(delete_directory_tree(L"C:\\temp\\onefile_1"));
                EXPECT_EQ(remaining(), std::vector<std::wstring>{fake_root});
                TearDown();
            }
        }
        // An entry inside: it stays, and so does the directory it is in.
        SetUp();
        extended_supported = extended;
        add(L".", dir);
        add(L"mapped.dll", file).refusal = ERROR_ACCESS_DENIED;
        add(L"other.txt", file);
        EXPECT_FALSE(delete_directory_tree(L"C:\\temp\\onefile_1"));
        EXPECT_EQ(remaining(), (std::vector<std::wstring>{fake_root, fake_root + L"\\mapped.dll"}));
        TearDown();
    }
}

// --- with helper threads ---------------------------------------------------------

bool has_several_processors()
{
    SYSTEM_INFO system = {};
    GetSystemInfo(&system);
    return system.dwNumberOfProcessors > 1;
}

// Helpers start past the 16th entry: these go first, so that what follows is
// handed over.
void add_entries_before_helpers()
{
    for (int i = 10; i < 30; ++i) nodes[fake_root + L"\\0file" + std::to_wstring(i)] = fake_node{file};
}

std::ptrdiff_t position(const std::wstring& operation)
{
    auto it = std::find(operations.begin(), operations.end(), operation);
    EXPECT_NE(it, operations.end()) << std::string(operation.begin(), operation.end());
    return it - operations.begin();
}

// The walk does not wait at the end of a listing: the entries of a directory
// it has left finish on the helpers, and the one that finishes last removes
// the directory and then whatever that completes above it.
TEST_F(FakeTreeDeletion, ADirectoryWhoseLastEntryFinishesOnAHelperGoesAfterItWhileTheWalkListsOn)
{
    if (!has_several_processors()) GTEST_SKIP() << "helpers need a second processor";
    const struct {
        const wchar_t* held;        // its files finish only after
        const wchar_t* release_on;  // this step of the walk
        std::vector<std::wstring> removed_on_helpers;
    } cases[] = {
        // A sibling is listed meanwhile.
        {L"slow", L"list then", {L"slow"}},
        // The root's listing ends meanwhile: the last file removes its
        // directory, the one above and the root.
        {L"top\\slow", L"close .", {L"top\\slow", L"top", L"."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.release_on, c.release_on + wcslen(c.release_on)));
        SetUp();
        add(L".", dir);
        add_entries_before_helpers();
        add(L"slow", dir);
        add(L"then", dir);
        add(L"then\\file", file);
        add(L"top", dir);
        add(L"top\\slow", dir);
        for (const wchar_t* name : {L"a", L"b", L"c", L"d", L"e"}) {
            add(std::wstring(L"slow\\") + name, file);
            add(std::wstring(L"top\\slow\\") + name, file);
        }
        held_below = c.held;
        release_on = c.release_on;

        EXPECT_TRUE(delete_directory_tree(L"C:\\temp\\onefile_1"));
        EXPECT_EQ(remaining(), std::vector<std::wstring>{});
        // Others may go on helpers too, as the race falls.
        std::vector<std::wstring> named;
        for (const std::wstring& removed : removed_on_helpers) {
            if (std::count(c.removed_on_helpers.begin(), c.removed_on_helpers.end(), removed) != 0)
                named.push_back(removed);
        }
        EXPECT_EQ(named, c.removed_on_helpers);
        if (c.release_on[0] == L'l') EXPECT_LT(position(c.release_on), position(L"rmdir " + std::wstring(c.held)));
        TearDown();
    }
}

// Many directories, deep trees, entries in use, and blocks that cannot be had
// (then the walk deletes what it cannot hand over): with any number of
// helpers, each directory is tried only after all its entries were (the fake
// records a fault otherwise), what is in use stays and the rest goes.
TEST_F(FakeTreeDeletion, WithHelpersEveryDirectoryIsTriedAfterAllItsEntries)
{
    if (!has_several_processors()) GTEST_SKIP() << "helpers need a second processor";
    enum class shape { wide, deep };
    const struct {
        shape tree;
        int helpers;
        int heap_failure_period;
        bool in_use;
    } cases[] = {
        {shape::wide, 2, 0, false}, {shape::wide, 8, 0, false}, {shape::wide, 8, 0, true},
        {shape::deep, 8, 0, false}, {shape::deep, 3, 0, true},  {shape::wide, 8, 1, false},
        {shape::wide, 8, 2, true},  {shape::wide, 8, 3, false}, {shape::deep, 8, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.tree == shape::wide ? "wide" : "deep") << ", " << c.helpers
                                        << " helpers, every " << c.heap_failure_period << "th block refused, in use "
                                        << c.in_use);
        SetUp();
        limit_tree_deletion_helpers(c.helpers);
        heap_failure_period = c.heap_failure_period;
        add(L".", dir);
        std::wstring held;
        if (c.tree == shape::wide) {
            // As extracted applications are: three levels, five files a leaf.
            for (int top = 0; top < 12; ++top) {
                const std::wstring upper = L"t" + std::to_wstring(top);
                add(upper, dir);
                for (int leaf = 0; leaf < 10; ++leaf) {
                    const std::wstring lower = upper + L"\\l" + std::to_wstring(leaf);
                    add(lower, dir);
                    for (int f = 0; f < 5; ++f) add(lower + L"\\f" + std::to_wstring(f), file);
                }
            }
            held = L"t7\\l3\\f2";
        } else {
            std::wstring rel;
            for (int level = 0; level < 600; ++level) {
                rel += (level ? L"\\" : L"") + std::wstring(L"d");
                add(rel, dir);
                for (int f = 0; f < 5; ++f) add(rel + L"\\f" + std::to_wstring(f), file);
            }
            held = L"d\\d\\d\\d\\d\\d\\d\\d\\d\\d\\f0";
        }
        if (c.in_use) add(held, file, true);

        EXPECT_EQ(delete_directory_tree(L"C:\\temp\\onefile_1"), !c.in_use);
        std::vector<std::wstring> expected;
        if (c.in_use) {
            expected.push_back(fake_root);
            for (size_t cut = held.find(L'\\'); cut != std::wstring::npos; cut = held.find(L'\\', cut + 1))
                expected.push_back(fake_root + L"\\" + held.substr(0, cut));
            expected.push_back(fake_root + L"\\" + held);
        }
        EXPECT_EQ(remaining(), expected);
        TearDown();
    }
}

int refused_thread_start = -1;
int thread_starts = 0;

HANDLE WINAPI refusing_create_thread(LPSECURITY_ATTRIBUTES security, SIZE_T stack, LPTHREAD_START_ROUTINE body,
                                     LPVOID parameter, DWORD flags, LPDWORD id)
{
    if (thread_starts++ == refused_thread_start) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return default_system_calls.create_thread(security, stack, body, parameter, flags, id);
}

// A helper that cannot start leaves the deletion to the helpers started
// before it, and no later start is tried; with none, the walk deletes all of
// it alone.
TEST_F(FakeTreeDeletion, AHelperThatCannotStartLeavesTheDeletionToThoseBeforeIt)
{
    if (!has_several_processors()) GTEST_SKIP() << "helpers need a second processor";
    for (const int refused : {0, 1}) {
        SCOPED_TRACE(refused);
        SetUp();
        limit_tree_deletion_helpers(8);
        refused_thread_start = refused;
        thread_starts = 0;
        system_calls.create_thread = refusing_create_thread;
        add(L".", dir);
        add_entries_before_helpers();
        for (int top = 0; top < 6; ++top) {
            const std::wstring upper = L"t" + std::to_wstring(top);
            add(upper, dir);
            for (int f = 0; f < 5; ++f) add(upper + L"\\f" + std::to_wstring(f), file);
        }
        EXPECT_TRUE(delete_directory_tree(L"C:\\temp\\onefile_1"));
        EXPECT_EQ(remaining(), std::vector<std::wstring>{});
        EXPECT_EQ(thread_starts, refused + 1);
        if (refused == 0) EXPECT_EQ(removed_on_helpers, std::vector<std::wstring>{});
        TearDown();
    }
}

// --- real files ----------------------------------------------------------------

std::wstring extended(const std::wstring& path)
{
    return L"\\\\?\\" + path;
}

void write_long(const std::wstring& path, const std::string& bytes)
{
    HANDLE h =
        CreateFileW(extended(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
}

TEST(TreeDeletion, RealTreeWithReadOnlyEntriesLongPathsAndManyFiles)
{
    const std::wstring root = make_test_dir(L"tree-real");
    const scratch_place_guard scratch_removal(root);
    const std::wstring tree = root + L"\\onefile_5_6_z";
    make_directories(tree + L"\\empty");
    make_directories(tree + L"\\many");
    for (int i = 0; i < 1000; ++i) write_file_bytes(tree + L"\\many\\f" + std::to_wstring(i), "x");
    write_file_bytes(tree + L"\\locked.txt", "r");
    ASSERT_TRUE(SetFileAttributesW((tree + L"\\locked.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    make_directories(tree + L"\\ro dir");
    write_file_bytes(tree + L"\\ro dir\\inside.txt", "i");
    ASSERT_TRUE(SetFileAttributesW((tree + L"\\ro dir").c_str(), FILE_ATTRIBUTE_READONLY));
    // Past MAX_PATH: only reachable through the long-path form.
    std::wstring deep = tree;
    for (int i = 0; i < 4; ++i) {
        deep += L"\\" + std::wstring(100, wchar_t(L'a' + i));
        ASSERT_TRUE(CreateDirectoryW(extended(deep).c_str(), nullptr)) << GetLastError();
    }
    write_long(deep + L"\\file.txt", "deep");
    ASSERT_GT(deep.size(), 400u);

    EXPECT_TRUE(delete_directory_tree(tree.c_str()));
    EXPECT_FALSE(path_exists(tree));
    EXPECT_EQ(list_tree(root), std::vector<std::wstring>{});
}

TEST(TreeDeletion, HeldFileStaysAndEverythingElseGoes)
{
    const std::wstring root = make_test_dir(L"tree-held");
    const scratch_place_guard scratch_removal(root);
    const std::wstring tree = root + L"\\onefile_7_8_w";
    make_directories(tree + L"\\sub");
    write_file_bytes(tree + L"\\sub\\held.dll", "MZ");
    write_file_bytes(tree + L"\\sub\\free.dll", "MZ");
    write_file_bytes(tree + L"\\top.txt", "t");
    HANDLE held = CreateFileW((tree + L"\\sub\\held.dll").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(delete_directory_tree(tree.c_str()));
    EXPECT_EQ(list_tree(tree), (std::vector<std::wstring>{L"sub\\", L"sub\\held.dll"}));
    CloseHandle(held);
    EXPECT_TRUE(delete_directory_tree(tree.c_str()));
    EXPECT_FALSE(path_exists(tree));
}

// A run directory right below the root of a drive (one that the test run
// maps to a scratch directory, tests/win/run_directory/CMakeLists.txt): the drive
// root's own name ends in a backslash, which the entries' names bring too.
TEST(TreeDeletion, ADirectoryRightBelowADriveRootGoes)
{
    const std::wstring drive = SCRATCH_DRIVE;
    if (GetFileAttributesW((drive + L"\\").c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "drive " << to_utf8(drive) << " is not mapped (the test run maps it)";
    const std::wstring tree = drive + L"\\onefile_3_4_r";
    make_directories(tree + L"\\sub");
    write_file_bytes(tree + L"\\sub\\main.dll", "MZ");
    write_file_bytes(tree + L"\\top.txt", "t");

    EXPECT_TRUE(delete_directory_tree(tree.c_str()));
    EXPECT_FALSE(path_exists(tree));
    EXPECT_EQ(list_tree(drive + L"\\"), std::vector<std::wstring>{});
}

// A symbolic link on the host file system, made by the build inside a tree
// (CreateSymbolicLinkW under Wine reports success and makes nothing, and
// MoveFileW on such a link moves its target): the target and its files must
// survive. Wine cannot remove such a link at all, so here it stays, and with
// it the tree's top directory.
TEST(TreeDeletion, LinkInsideTheTreeIsNeverFollowed)
{
    const std::wstring links = TREE_DELETION_LINK_DIR;
    const std::wstring tree = links + L"\\tree";
    const std::wstring target_file = links + L"\\Outside Target\\precious.txt";
    ASSERT_TRUE(path_exists(tree + L"\\beside.txt")) << "the build makes the tree, the link and its target";
    const DWORD link_attributes = GetFileAttributesW((tree + L"\\outside link").c_str());
    ASSERT_NE(link_attributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u) << "the premise: a reparse point";

    delete_directory_tree(tree.c_str());
    EXPECT_EQ(read_file_bytes(target_file), "keep me");
    EXPECT_FALSE(path_exists(tree + L"\\beside.txt"));
}

// A junction made from Windows (Wine makes none: then this is skipped) goes
// as the link; the directory it points at stays whole.
TEST(TreeDeletion, JunctionMadeFromWindowsGoesAsTheLink)
{
    const std::wstring root = make_test_dir(L"tree-junction");
    const scratch_place_guard scratch_removal(root);
    const std::wstring tree = root + L"\\onefile_9_9_j";
    const std::wstring target = root + L"\\target";
    make_directories(target);
    write_file_bytes(target + L"\\inside.txt", "keep me");
    make_directories(tree + L"\\junction");
    HANDLE junction = CreateFileW((tree + L"\\junction").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(junction, INVALID_HANDLE_VALUE) << GetLastError();
    // A mount point's reparse data: the substitute name, then an empty print name.
    const std::wstring substitute = L"\\??\\" + target;
    const size_t name_bytes = substitute.size() * sizeof(wchar_t);
    std::vector<unsigned char> data(8 + 8 + name_bytes + 2 + 2, 0);
    auto put16 = [&](size_t at, size_t value) {
        data[at] = static_cast<unsigned char>(value);
        data[at + 1] = static_cast<unsigned char>(value >> 8);
    };
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    memcpy(data.data(), &tag, 4);
    put16(4, data.size() - 8);  // the data after the header
    put16(8, 0);                // substitute name: offset, length
    put16(10, name_bytes);
    put16(12, name_bytes + 2);  // print name: offset, length
    put16(14, 0);
    memcpy(data.data() + 16, substitute.data(), name_bytes);
    DWORD returned = 0;
    const BOOL made = DeviceIoControl(junction, FSCTL_SET_REPARSE_POINT, data.data(), static_cast<DWORD>(data.size()),
                                      nullptr, 0, &returned, nullptr);
    const DWORD error = GetLastError();
    CloseHandle(junction);
    if (!made) {
        remove_tree(root);
        GTEST_SKIP() << "no junction can be made here (error " << error << ")";
    }
    ASSERT_NE(GetFileAttributesW((tree + L"\\junction").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);

    EXPECT_TRUE(delete_directory_tree(tree.c_str()));
    EXPECT_FALSE(path_exists(tree));
    EXPECT_EQ(read_file_bytes(target + L"\\inside.txt"), "keep me");
}

}  // namespace

// Helper threads cost memory (about a mebibyte each under Wine): the deletion
// spends on them only what the decoder's window gave back.
TEST(TreeDeletionHelpers, OneForEachMebibyteGivenBackFromTwoToEight)
{
    const struct {
        uint64_t freed;
        int helpers;
    } cases[] = {
        {0, 2}, {(1u << 20) - 1, 2}, {2u << 20, 2}, {(3u << 20) + 5, 3}, {8u << 20, 8}, {uint64_t{1} << 27, 8},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(helpers_for_freed_memory(c.freed), c.helpers) << c.freed;
    }
}
