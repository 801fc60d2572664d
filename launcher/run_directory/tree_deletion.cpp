// Deleting a directory tree with the file system's own calls.
//
// The shell's delete cannot be used here: it is bound to MAX_PATH, and where
// a path inside passes that limit it fails in ways the caller cannot see
// (under Wine it then empties the current directory instead). Every call made
// here is one whose failure is handled on the spot.
//
// Nothing is deleted by name. A name can lead out of the tree, and a listing
// cannot always tell: under Wine a host symbolic link to a file is listed as
// a plain file, a handle opened on it is its target's (whatever the flags ask
// for), and deleting it by name or through that handle deletes the target.
// So each entry is opened, the handle is asked which object it holds (its
// name on the volume), and only a handle that names the entry itself, at the
// place in the tree it was listed at, is marked for deletion. Whatever was
// checked is what goes.
#include "launcher/run_directory/tree_deletion.h"

#include <windows.h>

#include <atomic>
#include <cstddef>

#include "paths/executable_path.h"
#include "paths/path_components.h"
#include "paths/wide_buffer.h"
#include "runtime/system_calls.h"
#include "runtime/worker_threads.h"

namespace {

// The longest path the file system takes through "\\?\", and so the deepest
// tree it can hold: every level adds a backslash and at least one unit.
constexpr size_t tree_path_capacity = 32768;
constexpr size_t max_tree_depth = tree_path_capacity / 2;

// Newer than the headers' target system: looked for at run time.
constexpr FILE_INFO_BY_HANDLE_CLASS disposition_ex_class = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD disposition_delete = 0x1;
constexpr DWORD disposition_posix_semantics = 0x2;
constexpr DWORD disposition_ignore_read_only = 0x10;

// Set once the system has refused the extended disposition: from then on the
// classic one is asked for at once (Wine and older Windows have only that).
std::atomic<bool> extended_disposition_refused{false};

// Where the tree lies, as the file system names it. Every entry is opened by
// a path that begins with the root's parent; the handle holds that entry
// when it reports the parent's own reported name followed by the rest of the
// path. The parent's name is taken once from a handle of its own, so that
// short names, links and drive mappings above the root (which are not the
// tree's) read the same in both.
struct tree_place {
    wchar_t parent_name[tree_path_capacity];
    size_t parent_name_length;
    size_t parent_path_length;  // units before the backslash that starts the root's own name
};

bool is_dot_entry(const wchar_t* name)
{
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

bool begins_with(const wchar_t* text, const wchar_t* prefix)
{
    for (; *prefix != L'\0'; ++text, ++prefix) {
        if (*text != *prefix) return false;
    }
    return true;
}

// True when a prefixed path, without a final backslash, names something
// below a volume: "\\?\X:\dir" does, "\\?\X:" and "\\?\UNC\server\share" do
// not. A whole drive or share is never deleted.
bool names_below_a_root(const wchar_t* path)
{
    const wchar_t* rest = path + 4;  // past "\\?\" or "\\.\"
    int root_components = begins_with(rest, L"UNC\\") ? 3 : 1;
    for (; *rest != L'\0'; ++rest) {
        if (*rest == L'\\' && --root_components == 0) return rest[1] != L'\0';
    }
    return false;
}

// Starts listing the directory that path names; path is left as it was.
HANDLE open_listing(wchar_t* path, size_t length, WIN32_FIND_DATAW& entry)
{
    if (length + 3 > tree_path_capacity) return INVALID_HANDLE_VALUE;
    path[length] = L'\\';
    path[length + 1] = L'*';
    path[length + 2] = L'\0';
    // Basic information (no short names) in large batches: the fastest listing.
    HANDLE listing = system_calls.find_first_file_ex(path, FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr,
                                                     FIND_FIRST_EX_LARGE_FETCH);
    path[length] = L'\0';
    return listing;
}

// Room for the longest name a handle can report.
union name_buffer {
    FILE_NAME_INFO info;
    unsigned char bytes[sizeof(FILE_NAME_INFO) + tree_path_capacity * sizeof(wchar_t)];
};

// The name of the object a handle holds, below its volume ("\dir\file"), in
// buffer.info.FileName; length in units. False when it cannot be had.
bool query_name(HANDLE handle, name_buffer& buffer, size_t& length)
{
    if (!system_calls.get_file_information_by_handle_ex(handle, FileNameInfo, &buffer, sizeof(buffer))) return false;
    length = buffer.info.FileNameLength / sizeof(wchar_t);
    return length < tree_path_capacity;
}

bool same_units(const wchar_t* a, const wchar_t* b, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// True when the handle holds the entry that path names inside the tree. Unit
// for unit: a host file system may tell names apart by case, and a target in
// a directory beside the tree whose name differs only in case is not ours.
bool holds_entry(HANDLE handle, const tree_place& place, const wchar_t* path)
{
    name_buffer buffer;
    size_t length = 0;
    if (!query_name(handle, buffer, length)) return false;
    const wchar_t* name = buffer.info.FileName;
    const wchar_t* rest = path + place.parent_path_length;
    const size_t rest_length = wide_length(rest);
    return length == place.parent_name_length + rest_length &&
           same_units(name, place.parent_name, place.parent_name_length) &&
           same_units(name + place.parent_name_length, rest, rest_length);
}

// Opens what path names without following a link, and keeps the handle only
// when it holds that entry of the tree. The sharing lets it open a file that
// others have open with delete sharing, as a delete by name would.
HANDLE open_tree_entry(const tree_place& place, const wchar_t* path, DWORD access)
{
    HANDLE entry =
        system_calls.create_file(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (entry == INVALID_HANDLE_VALUE) return entry;
    if (!holds_entry(entry, place, path)) {
        system_calls.close_handle(entry);
        return INVALID_HANDLE_VALUE;
    }
    return entry;
}

// Marks the object the handle holds for deletion. Where the system has it,
// with POSIX semantics: the name goes at once even while others hold the
// object open, so that its directory can go too.
bool mark_for_deletion(HANDLE entry)
{
    if (!extended_disposition_refused.load(std::memory_order_relaxed)) {
        DWORD flags = disposition_delete | disposition_posix_semantics | disposition_ignore_read_only;
        if (system_calls.set_file_information_by_handle(entry, disposition_ex_class, &flags, sizeof(flags))) {
            return true;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_INVALID_PARAMETER && error != ERROR_NOT_SUPPORTED && error != ERROR_INVALID_FUNCTION) {
            return false;
        }
        extended_disposition_refused.store(true, std::memory_order_relaxed);
    }
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = TRUE;
    return system_calls.set_file_information_by_handle(entry, FileDispositionInfo, &disposition,
                                                       sizeof(disposition)) != FALSE;
}

// Deletes the one entry that path names, a file, a link (as the link
// itself) or an empty directory, when its handle shows it is that entry of
// the tree; anything else (an object the name leads to elsewhere, an entry in
// use, a directory not empty) stays. True when its deletion was accepted.
// Each call stands alone: entries may be deleted in any order, on any thread.
bool delete_tree_entry(const tree_place& place, const wchar_t* path)
{
    HANDLE entry = open_tree_entry(place, path, DELETE);
    if (entry == INVALID_HANDLE_VALUE) return false;
    bool deleted = mark_for_deletion(entry);
    if (!deleted && GetLastError() == ERROR_ACCESS_DENIED) {
        // A read-only entry is refused. Its attribute is cleared through a
        // handle checked as the first was; the entry goes anyway, so its
        // other attributes need not be kept.
        system_calls.close_handle(entry);
        entry = open_tree_entry(place, path, DELETE | FILE_WRITE_ATTRIBUTES);
        if (entry == INVALID_HANDLE_VALUE) return false;
        FILE_BASIC_INFO basic = {};  // times of zero are left as they are
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        deleted = system_calls.set_file_information_by_handle(entry, FileBasicInfo, &basic, sizeof(basic)) &&
                  mark_for_deletion(entry);
    }
    system_calls.close_handle(entry);
    return deleted;
}

// Fills place for the tree whose root path names; false when the root's
// parent cannot be opened or named (then nothing could be checked).
bool locate_tree(tree_place& place, wchar_t* path, size_t length)
{
    size_t cut = length;
    while (cut > 0 && path[cut - 1] != L'\\') --cut;
    if (cut == 0) return false;
    // The parent with its final backslash: a volume's root needs it.
    const wchar_t kept = path[cut];
    path[cut] = L'\0';
    HANDLE parent =
        system_calls.create_file(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    path[cut] = kept;
    if (parent == INVALID_HANDLE_VALUE) return false;
    name_buffer buffer;
    size_t name_length = 0;
    const bool named = query_name(parent, buffer, name_length);
    system_calls.close_handle(parent);
    if (!named) return false;
    for (size_t i = 0; i < name_length; ++i) place.parent_name[i] = buffer.info.FileName[i];
    // A volume's root reports "\"; the root's own name brings its backslash.
    if (name_length > 0 && place.parent_name[name_length - 1] == L'\\') --name_length;
    place.parent_name_length = name_length;
    place.parent_path_length = cut - 1;
    return true;
}

// Deleting the entries on several threads: under Windows each deletion waits
// for the file system's filters, and the deletions of different files do not
// wait for each other. The walk stays on the calling thread and hands each
// entry that is not a directory it descends into to the helpers. It never
// waits for a directory's entries: a directory goes once its listing has
// ended and each of its entries is done, removed by whichever thread did the
// last of these, which then counts it done in its parent. So the walk lists
// on while the entries of the directories behind it are still being deleted,
// and each directory still goes only after everything in it was tried. A
// small tree starts no thread.
constexpr size_t entries_before_helpers = 16;
// More helpers delete faster, but each holds memory while it lives (about a
// mebibyte under Wine): two unless the run has given back more than that
// (helpers_for_freed_memory), at most eight.
constexpr int default_helpers = 2;
constexpr int max_helpers = 8;
constexpr size_t entry_queue_capacity = 128;

// The most helpers a deletion may start (see limit_tree_deletion_helpers).
std::atomic<int> helper_limit{default_helpers};

// A directory whose removal waits. remaining counts what still holds it: its
// listing until the walk has ended it, each entry handed to the helpers and
// not yet done, each subdirectory not yet tried. A heap block, with its path
// after it, released by the thread that removes the directory.
struct waiting_directory {
    LONG volatile remaining;
    waiting_directory* parent;  // nullptr for the root
    wchar_t path[1];
};

struct handed_entry {
    wchar_t* path;                 // a heap copy, released by the helper
    waiting_directory* directory;  // where it was listed
};

struct helper_pool {
    const tree_place* place;
    SRWLOCK lock;
    CONDITION_VARIABLE work_ready;
    CONDITION_VARIABLE queue_space;
    CONDITION_VARIABLE root_tried;
    handed_entry queue[entry_queue_capacity];
    size_t handed;
    size_t taken;
    bool stopping;
    bool root_done;
    bool root_removed;
    int wanted;  // helpers to start; none: every directory is removed by the walk
    HANDLE threads[max_helpers];
    int thread_count;
    size_t entries_seen;
    bool start_tried;
};

void* allocate(size_t bytes)
{
    return system_calls.heap_alloc(GetProcessHeap(), 0, bytes);
}

// Counts one thing that held directory done. The thread that counts the last
// one removes the directory, through a checked handle as every entry, and
// goes on with its parent; the root's outcome is kept for the walk.
void count_done(helper_pool& pool, waiting_directory* directory)
{
    while (directory != nullptr && InterlockedDecrement(&directory->remaining) == 0) {
        const bool removed = delete_tree_entry(*pool.place, directory->path);
        waiting_directory* parent = directory->parent;
        HeapFree(GetProcessHeap(), 0, directory);
        if (parent == nullptr) {
            AcquireSRWLockExclusive(&pool.lock);
            pool.root_removed = removed;
            pool.root_done = true;
            WakeAllConditionVariable(&pool.root_tried);
            ReleaseSRWLockExclusive(&pool.lock);
        }
        directory = parent;
    }
}

DWORD WINAPI deletion_helper(void* parameter)
{
    helper_pool& pool = *static_cast<helper_pool*>(parameter);
    AcquireSRWLockExclusive(&pool.lock);
    for (;;) {
        while (pool.taken == pool.handed && !pool.stopping) {
            SleepConditionVariableSRW(&pool.work_ready, &pool.lock, INFINITE, 0);
        }
        if (pool.taken == pool.handed) break;
        if (pool.handed - pool.taken == entry_queue_capacity) WakeConditionVariable(&pool.queue_space);
        const handed_entry entry = pool.queue[pool.taken++ % entry_queue_capacity];
        ReleaseSRWLockExclusive(&pool.lock);
        delete_tree_entry(*pool.place, entry.path);
        HeapFree(GetProcessHeap(), 0, entry.path);
        count_done(pool, entry.directory);
        AcquireSRWLockExclusive(&pool.lock);
    }
    ReleaseSRWLockExclusive(&pool.lock);
    return 0;
}

// None on a single processor, where the walk deletes alone. A helper
// runs delete_tree_entry: its name buffer and a few frames. A helper that
// cannot start leaves the deletion to those started before it.
constexpr worker_pool_rule helper_rule = {max_helpers, 0, 256 * 1024, on_start_failure::stop};

int helper_count()
{
    worker_pool_rule rule = helper_rule;
    const int limit = helper_limit.load(std::memory_order_relaxed);
    if (limit < rule.most_threads) rule.most_threads = limit;
    return worker_thread_count(rule);
}

void* helper_parameter(void* pool, int)
{
    return pool;
}

void start_helpers(helper_pool& pool)
{
    pool.start_tried = true;
    pool.thread_count =
        start_worker_threads(helper_rule, pool.wanted, deletion_helper, helper_parameter, &pool, pool.threads);
}

// The directory that path names, listed now, as one that waits for its
// entries, held by its listing and counted in its parent; nullptr when no
// helpers are wanted or no block can be had (then the walk deletes all of it
// itself).
waiting_directory* wait_for_entries_of(helper_pool& pool, const wchar_t* path, size_t length,
                                       waiting_directory* parent)
{
    if (pool.wanted == 0) return nullptr;
    auto* directory =
        static_cast<waiting_directory*>(allocate(offsetof(waiting_directory, path) + (length + 1) * sizeof(wchar_t)));
    if (directory == nullptr) return nullptr;
    directory->remaining = 1;
    directory->parent = parent;
    for (size_t i = 0; i <= length; ++i) directory->path[i] = path[i];
    if (parent != nullptr) InterlockedIncrement(&parent->remaining);
    return directory;
}

// Deletes the entry that path names, on a helper when there are helpers and
// a copy of the path can be had, else here. directory is where it is listed,
// nullptr for one the walk removes itself.
void delete_entry_of_directory(helper_pool& pool, const tree_place& place, const wchar_t* path,
                               waiting_directory* directory)
{
    if (directory != nullptr && !pool.start_tried && ++pool.entries_seen > entries_before_helpers) {
        start_helpers(pool);
    }
    wchar_t* copy = nullptr;
    if (directory != nullptr && pool.thread_count > 0) {
        const size_t units = wide_length(path) + 1;
        copy = static_cast<wchar_t*>(allocate(units * sizeof(wchar_t)));
        if (copy != nullptr) {
            for (size_t i = 0; i < units; ++i) copy[i] = path[i];
        }
    }
    if (copy == nullptr) {
        delete_tree_entry(place, path);
        return;
    }
    InterlockedIncrement(&directory->remaining);
    AcquireSRWLockExclusive(&pool.lock);
    while (pool.handed - pool.taken >= entry_queue_capacity) {
        SleepConditionVariableSRW(&pool.queue_space, &pool.lock, INFINITE, 0);
    }
    pool.queue[pool.handed++ % entry_queue_capacity] = {copy, directory};
    WakeConditionVariable(&pool.work_ready);
    ReleaseSRWLockExclusive(&pool.lock);
}

// Waits until the root has been tried, by whichever thread; its outcome.
bool wait_for_root(helper_pool& pool)
{
    AcquireSRWLockExclusive(&pool.lock);
    while (!pool.root_done) SleepConditionVariableSRW(&pool.root_tried, &pool.lock, INFINITE, 0);
    const bool removed = pool.root_removed;
    ReleaseSRWLockExclusive(&pool.lock);
    return removed;
}

void stop_helpers(helper_pool& pool)
{
    if (pool.thread_count == 0) return;
    AcquireSRWLockExclusive(&pool.lock);
    pool.stopping = true;
    WakeAllConditionVariable(&pool.work_ready);
    ReleaseSRWLockExclusive(&pool.lock);
    join_worker_threads(pool.threads, pool.thread_count);
}

bool delete_listed_tree(const tree_place& place, wchar_t* path, size_t length, helper_pool& pool);

}  // namespace

int helpers_for_freed_memory(uint64_t freed_bytes)
{
    const uint64_t mebibytes = freed_bytes >> 20;
    if (mebibytes <= static_cast<uint64_t>(default_helpers)) return default_helpers;
    return mebibytes >= static_cast<uint64_t>(max_helpers) ? max_helpers : static_cast<int>(mebibytes);
}

void forget_extended_disposition_refusal()
{
    extended_disposition_refused.store(false, std::memory_order_relaxed);
}

void limit_tree_deletion_helpers(int count)
{
    helper_limit.store(count, std::memory_order_relaxed);
}

bool delete_directory_tree(const wchar_t* directory)
{
    wchar_t path[tree_path_capacity];
    if (!add_long_path_prefix(directory, path, tree_path_capacity)) return false;
    size_t length = wide_length(path);
    while (length > 4 && path[length - 1] == L'\\') path[--length] = L'\0';
    if (!names_below_a_root(path)) return false;

    const DWORD attributes = system_calls.get_file_attributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;  // a file there is not ours

    tree_place place;
    if (!locate_tree(place, path, length)) return false;
    // A directory that is itself a link goes as the link, or stays.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return delete_tree_entry(place, path);

    helper_pool pool = {};
    pool.place = &place;
    InitializeSRWLock(&pool.lock);
    InitializeConditionVariable(&pool.work_ready);
    InitializeConditionVariable(&pool.queue_space);
    InitializeConditionVariable(&pool.root_tried);
    pool.wanted = helper_count();
    const bool removed = delete_listed_tree(place, path, length, pool);
    stop_helpers(pool);
    return removed;
}

bool delete_tree_entry_at(const wchar_t* path)
{
    wchar_t prefixed[tree_path_capacity];
    if (!add_long_path_prefix(path, prefixed, tree_path_capacity)) return false;
    size_t length = wide_length(prefixed);
    while (length > 4 && prefixed[length - 1] == L'\\') prefixed[--length] = L'\0';
    if (!names_below_a_root(prefixed)) return false;
    const DWORD attributes = system_calls.get_file_attributes(prefixed);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return delete_directory_tree(prefixed);
    }
    tree_place place;
    if (!locate_tree(place, prefixed, length) || !delete_tree_entry(place, prefixed)) return false;
    return system_calls.get_file_attributes(prefixed) == INVALID_FILE_ATTRIBUTES;
}

bool handle_holds_path(HANDLE handle, const wchar_t* path)
{
    wchar_t prefixed[tree_path_capacity];
    if (!add_long_path_prefix(path, prefixed, tree_path_capacity)) return false;
    size_t length = wide_length(prefixed);
    while (length > 4 && prefixed[length - 1] == L'\\') prefixed[--length] = L'\0';
    if (!names_below_a_root(prefixed)) return false;
    tree_place place;
    return locate_tree(place, prefixed, length) && holds_entry(handle, place, prefixed);
}

namespace {

bool delete_listed_tree(const tree_place& place, wchar_t* path, size_t length, helper_pool& pool)
{
    // One open listing per level, deepest last; path names the directory of
    // the deepest level. Iterative, so that no depth can exhaust a stack.
    // A listing follows what its path leads to, so a directory that became a
    // link meanwhile is listed through it; nothing found there is deleted,
    // since no handle there holds an entry of the tree.
    HANDLE levels[max_tree_depth];
    size_t depth = 0;
    // The deepest level that waits for its entries, and below it the levels
    // the walk deletes on its own (all of them once a block could not be
    // had: nothing below such a level is handed over).
    waiting_directory* waiting = nullptr;
    size_t own_levels = 0;
    WIN32_FIND_DATAW entry;
    HANDLE listing = open_listing(path, length, entry);
    if (listing == INVALID_HANDLE_VALUE) return delete_tree_entry(place, path);
    waiting = wait_for_entries_of(pool, path, length, nullptr);
    if (waiting == nullptr) own_levels = 1;
    levels[depth++] = listing;
    bool have_entry = true;

    for (;;) {
        if (!have_entry) {
            // This level is listed to its end.
            system_calls.find_close(levels[--depth]);
            if (own_levels > 0) {
                --own_levels;
                const bool removed = delete_tree_entry(place, path);
                if (depth == 0) return removed;
            } else {
                waiting_directory* parent = waiting->parent;
                count_done(pool, waiting);  // its listing holds it no more
                waiting = parent;
                if (depth == 0) return wait_for_root(pool);
            }
            cut_path_component(path, length);
            have_entry = system_calls.find_next_file(levels[depth - 1], &entry) != FALSE;
            continue;
        }
        if (!is_dot_entry(entry.cFileName) &&
            append_path_component(path, tree_path_capacity, length, entry.cFileName)) {
            const DWORD kind = entry.dwFileAttributes;
            if ((kind & FILE_ATTRIBUTE_DIRECTORY) != 0 && (kind & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
                HANDLE below = depth < max_tree_depth ? open_listing(path, length, entry) : INVALID_HANDLE_VALUE;
                if (below != INVALID_HANDLE_VALUE) {
                    waiting_directory* below_waiting =
                        own_levels == 0 ? wait_for_entries_of(pool, path, length, waiting) : nullptr;
                    if (below_waiting != nullptr) {
                        waiting = below_waiting;
                    } else {
                        ++own_levels;
                    }
                    levels[depth++] = below;  // entry now holds the first entry below
                    continue;
                }
            }
            // A file, a link of any kind, or a directory that cannot be
            // listed (it goes if it is empty).
            delete_entry_of_directory(pool, place, path, own_levels == 0 ? waiting : nullptr);
            cut_path_component(path, length);
        }
        have_entry = system_calls.find_next_file(levels[depth - 1], &entry) != FALSE;
    }
}

}  // namespace
