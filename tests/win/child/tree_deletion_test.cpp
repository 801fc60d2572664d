// delete_directory_tree: over a small file system faked through the seam
// (every call it makes, the order, links never followed, nothing outside the
// directory touched, depth without limit), and over real files under Wine
// (read-only entries, long paths, a held file, a host symbolic link).
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "launcher/tree_deletion.h"
#include "runtime/system_calls.h"
#include "tests/win/support/test_files.h"
#include "tree_deletion_links.h"

namespace {

// --- a file system in memory --------------------------------------------------

struct fake_node {
    DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;
    bool in_use = false;  // opened without delete sharing
};

struct fake_listing {
    std::vector<std::pair<std::wstring, DWORD>> entries;
    size_t next = 0;
    bool open = true;
};

std::map<std::wstring, fake_node> nodes;  // full "\\?\" paths
std::vector<fake_listing> listings;
std::wstring fake_root;                   // the directory being deleted
std::vector<std::wstring> operations;     // "del <rel>", "rmdir <rel>", "attr <rel>", "list <rel>"
std::vector<std::wstring> faults;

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

DWORD WINAPI fake_get_attributes(LPCWSTR path)
{
    auto it = nodes.find(path);
    if (it == nodes.end()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    return it->second.attributes;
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
    std::wstring dir = pattern;
    if (dir.size() < 2 || dir.substr(dir.size() - 2) != L"\\*") faults.push_back(L"pattern " + dir);
    dir.resize(dir.size() - 2);
    operations.push_back(L"list " + relative(dir));
    if (level != FindExInfoBasic || search != FindExSearchNameMatch || flags != FIND_FIRST_EX_LARGE_FETCH)
        faults.push_back(L"listing parameters");
    auto it = nodes.find(dir);
    if (it == nodes.end() || (it->second.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (it->second.attributes & FILE_ATTRIBUTE_REPARSE_POINT) faults.push_back(L"followed a link: " + dir);
    fake_listing listing;
    listing.entries = {{L".", FILE_ATTRIBUTE_DIRECTORY}, {L"..", FILE_ATTRIBUTE_DIRECTORY}};
    const std::wstring prefix = dir + L"\\";
    for (auto child = nodes.upper_bound(prefix); child != nodes.end() && child->first.compare(0, prefix.size(), prefix) == 0;
         ++child) {
        const std::wstring name = child->first.substr(prefix.size());
        if (name.find(L'\\') == std::wstring::npos) listing.entries.emplace_back(name, child->second.attributes);
    }
    fill_entry(listing.entries[0], static_cast<WIN32_FIND_DATAW*>(data));
    listing.next = 1;
    listings.push_back(listing);
    return reinterpret_cast<HANDLE>(listings.size());
}

BOOL WINAPI fake_find_next(HANDLE handle, LPWIN32_FIND_DATAW data)
{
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
    fake_listing& listing = listings.at(reinterpret_cast<size_t>(handle) - 1);
    if (!listing.open) faults.push_back(L"listing closed twice");
    listing.open = false;
    return TRUE;
}

BOOL WINAPI fake_delete_file(LPCWSTR path)
{
    operations.push_back(L"del " + relative(path));
    auto it = nodes.find(path);
    DWORD error = ERROR_SUCCESS;
    if (it == nodes.end()) error = ERROR_FILE_NOT_FOUND;
    else if (it->second.attributes & FILE_ATTRIBUTE_DIRECTORY) error = ERROR_ACCESS_DENIED;
    else if (it->second.attributes & FILE_ATTRIBUTE_READONLY) error = ERROR_ACCESS_DENIED;
    else if (it->second.in_use) error = ERROR_SHARING_VIOLATION;
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    nodes.erase(it);
    return TRUE;
}

BOOL WINAPI fake_remove_directory(LPCWSTR path)
{
    operations.push_back(L"rmdir " + relative(path));
    auto it = nodes.find(path);
    DWORD error = ERROR_SUCCESS;
    if (it == nodes.end()) error = ERROR_FILE_NOT_FOUND;
    else if ((it->second.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) error = ERROR_DIRECTORY;
    else if (it->second.attributes & FILE_ATTRIBUTE_READONLY) error = ERROR_ACCESS_DENIED;
    // A link goes as the link; what it points at is elsewhere.
    else if ((it->second.attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && has_children(path)) error = ERROR_DIR_NOT_EMPTY;
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    nodes.erase(it);
    return TRUE;
}

BOOL WINAPI fake_set_attributes(LPCWSTR path, DWORD attributes)
{
    operations.push_back(L"attr " + relative(path));
    auto it = nodes.find(path);
    if (it == nodes.end()) return FALSE;
    // Only the settable part changes; a directory stays a directory.
    it->second.attributes = (it->second.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) |
                            (attributes == FILE_ATTRIBUTE_NORMAL ? 0 : attributes);
    return TRUE;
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
        operations.clear();
        faults.clear();
        fake_root = L"\\\\?\\C:\\temp\\onefile_1";
        system_calls.get_file_attributes = fake_get_attributes;
        system_calls.find_first_file_ex = fake_find_first;
        system_calls.find_next_file = fake_find_next;
        system_calls.find_close = fake_find_close;
        system_calls.delete_file = fake_delete_file;
        system_calls.remove_directory = fake_remove_directory;
        system_calls.set_file_attributes = fake_set_attributes;
    }
    void TearDown() override
    {
        system_calls = default_system_calls;
        for (const fake_listing& listing : listings) EXPECT_FALSE(listing.open) << "a listing left open";
        EXPECT_EQ(faults, std::vector<std::wstring>{});
    }
    // rel "." is the directory itself; other names are below it.
    static void add(const std::wstring& rel, DWORD attributes, bool in_use = false)
    {
        nodes[rel == L"." ? fake_root : fake_root + L"\\" + rel] = fake_node{attributes, in_use};
    }
    static void add_outside(const std::wstring& path, DWORD attributes) { nodes[path] = fake_node{attributes, false}; }
    static std::vector<std::wstring> remaining()
    {
        std::vector<std::wstring> left;
        for (const auto& [path, node] : nodes) left.push_back(path);
        return left;
    }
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
    add(L"to outside", link);                   // a junction to C:\keep
    add(L"file link", file | FILE_ATTRIBUTE_REPARSE_POINT);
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
                              L"attr lib\\locked.txt",
                              L"del lib\\locked.txt",
                              L"list lib\\sub",
                              L"del lib\\sub\\deep.bin",
                              L"rmdir lib\\sub",
                              L"rmdir lib",  // refused while read-only
                              L"attr lib",
                              L"rmdir lib",
                              L"rmdir to outside",
                              L"rmdir .",
                          }));
    EXPECT_EQ(remaining(), (std::vector<std::wstring>{L"\\\\?\\C:\\keep", L"\\\\?\\C:\\keep\\precious.txt"}));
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
        {L"C:\\file.txt", false},  // a file is not a directory to delete
        {L"C:\\missing", true},    // nothing there: nothing to do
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

// --- real files ----------------------------------------------------------------

std::wstring extended(const std::wstring& path)
{
    return L"\\\\?\\" + path;
}

void write_long(const std::wstring& path, const std::string& bytes)
{
    HANDLE h = CreateFileW(extended(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
}

TEST(TreeDeletion, RealTreeWithReadOnlyEntriesLongPathsAndManyFiles)
{
    const std::wstring root = make_test_dir(L"tree-real");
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
    remove_tree(root);
}

TEST(TreeDeletion, HeldFileStaysAndEverythingElseGoes)
{
    const std::wstring root = make_test_dir(L"tree-held");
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
    remove_tree(root);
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

}  // namespace
