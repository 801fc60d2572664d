#include "launcher/cache/cache_check.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <windows.h>

#include "diagnostics/fatal.h"
#include "launcher/cache/cache_manifest.h"
#include "launcher/run_directory/run_mark.h"
#include "launcher/run_directory/tree_deletion.h"
#include "launcher/run_directory/work_names.h"
#include "paths/path_components.h"
#include "paths/wide_buffer.h"
#include "payload/build_inputs.h"
#include "rules/content_digest.h"
#include "runtime/phase_timing.h"
#include "runtime/system_calls.h"
#include "runtime/worker_threads.h"

namespace {

constexpr size_t long_path_capacity = 32768;

// The stamp (little-endian): magic, format, record count, the identity's 32
// digits as bytes, the volume serial, the product name's units and the
// units, then per record in manifest order its file_facts.
constexpr unsigned char stamp_magic[8] = {'V', 'O', 'S', 'K', 'S', 'T', 'M', 'P'};
constexpr uint32_t stamp_format = 1;
constexpr size_t stamp_header_size = 8 + 4 + 4 + payload_identity_digits + 4 + 4;
constexpr size_t facts_size = 4 * 8;

// Records by name, open addressing: the listing finds a record by its name.
size_t* name_table = nullptr;
size_t name_table_mask = 0;
// One record per directory that holds records, and the units of its
// directory part (0 for the top).
size_t* directory_records = nullptr;
size_t* directory_lengths = nullptr;
// How many records each directory holds.
size_t* directory_sizes = nullptr;
size_t directory_count = 0;
constexpr size_t no_record = SIZE_MAX;
// Every directory the records need, their ancestors too, by name: a record
// and the units of the directory part of its name that is the directory.
struct directory_name {
    size_t record;
    size_t length;
    size_t directory;  // its place in the directory list
};
directory_name* directory_names = nullptr;
size_t directory_names_mask = 0;

// Entries that stand where a record, a record's directory, the stamp or the
// run mark belongs and are not what belongs there, by name below the root
// (heap copies, never freed: a start finds few). Filled by the listers.
constexpr size_t misplaced_capacity = 64;
wchar_t* misplaced_names[misplaced_capacity];
volatile LONG misplaced_total = 0;

// FNV-1a over the units, which can be carried on: the hash of a name's
// every prefix comes on the way to the hash of the whole name.
constexpr uint64_t hash_start = 1469598103934665603ull;

uint64_t hash_unit(uint64_t hash, wchar_t unit)
{
    return (hash ^ static_cast<uint16_t>(unit)) * 1099511628211ull;
}

uint64_t name_hash(const wchar_t* name, size_t length)
{
    uint64_t hash = hash_start;
    for (size_t i = 0; i < length; ++i) hash = hash_unit(hash, name[i]);
    return hash;
}

void* allocated(size_t count, size_t size)
{
    void* memory = calloc(count == 0 ? 1 : count, size);
    if (memory == nullptr) fatal_out_of_memory();
    return memory;
}

// The slot of the directory name (length units, its hash given), or the
// empty slot where it would go.
size_t find_directory_slot(const wchar_t* name, size_t length, uint64_t hash)
{
    size_t slot = hash & directory_names_mask;
    while (directory_names[slot].record != no_record) {
        const directory_name& known = directory_names[slot];
        if (known.length == length && wmemcmp(cached_records[known.record].name, name, length) == 0) return slot;
        slot = (slot + 1) & directory_names_mask;
    }
    return slot;
}

size_t find_directory_name(const wchar_t* name, size_t length)
{
    return find_directory_slot(name, length, name_hash(name, length));
}

// How many directory parts the names hold, each counted where it first
// comes in a run of names that share it: an upper bound of the directories
// (the backslashes of a name that its predecessor shares up to there name
// directories counted with it), and close to their number for names in the
// packer's order, so that the tables below take little memory to fill.
size_t directory_parts()
{
    size_t parts = 0;
    for (size_t r = 0; r < cached_record_count; ++r) {
        const cached_record& record = cached_records[r];
        size_t shared = 0;
        if (r > 0) {
            const cached_record& previous = cached_records[r - 1];
            while (shared < record.name_length && shared < previous.name_length &&
                   record.name[shared] == previous.name[shared]) {
                ++shared;
            }
        }
        for (size_t i = shared; i < record.name_length; ++i) parts += record.name[i] == L'\\';
    }
    return parts;
}

// Both tables in one pass over each name: every directory part of it (at a
// backslash) goes into the table of directory names, sized for
// directory_parts (returned), and the whole name into the name table.
// own_slots[r] is the directory table's slot of record r's own directory;
// no_record for one at the top.
size_t index_names(size_t* own_slots)
{
    const size_t parts = directory_parts();
    size_t slots = 16;
    while (slots < 2 * cached_record_count) slots *= 2;
    name_table_mask = slots - 1;
    name_table = static_cast<size_t*>(allocated(slots, sizeof(size_t)));
    for (size_t i = 0; i < slots; ++i) name_table[i] = no_record;
    slots = 16;
    while (slots < 2 * parts) slots *= 2;
    directory_names_mask = slots - 1;
    directory_names = static_cast<directory_name*>(allocated(slots, sizeof(directory_name)));
    for (size_t i = 0; i < slots; ++i) directory_names[i] = {no_record, 0, no_record};
    for (size_t r = 0; r < cached_record_count; ++r) {
        const cached_record& record = cached_records[r];
        uint64_t hash = hash_start;
        size_t own_slot = no_record;
        for (size_t i = 0; i < record.name_length; ++i) {
            if (record.name[i] == L'\\') {
                own_slot = find_directory_slot(record.name, i, hash);
                if (directory_names[own_slot].record == no_record) directory_names[own_slot] = {r, i, no_record};
            }
            hash = hash_unit(hash, record.name[i]);
        }
        size_t slot = hash & name_table_mask;
        while (name_table[slot] != no_record) slot = (slot + 1) & name_table_mask;
        name_table[slot] = r;
        own_slots[r] = own_slot;
    }
    return parts;
}

bool is_directory_name(const wchar_t* name, size_t length)
{
    return directory_names[find_directory_name(name, length)].record != no_record;
}

// Notes an entry of the kind that must not stand at name (length units).
// Past the capacity it is left for the next start to find.
void note_misplaced(const wchar_t* name, size_t length)
{
    const LONG at = InterlockedIncrement(&misplaced_total) - 1;
    if (at >= static_cast<LONG>(misplaced_capacity)) return;
    wchar_t* copy = static_cast<wchar_t*>(allocated(length + 1, sizeof(wchar_t)));
    wmemcpy(copy, name, length);
    misplaced_names[at] = copy;
}

// Whether name (units, at the top of the copy) is the stamp's or the mark's.
bool is_own_file_name(const wchar_t* name, size_t units)
{
    constexpr wchar_t stamp_name[] = L"" VOSKAR_CACHE_STAMP_NAME;
    const wchar_t* const own[] = {stamp_name, run_mark_file_name};
    for (const wchar_t* file : own) {
        if (wide_length(file) == units &&
            CompareStringOrdinal(name, static_cast<int>(units), file, static_cast<int>(units), TRUE) == CSTR_EQUAL) {
            return true;
        }
    }
    return false;
}

// The name table and the directory list, made once.
void index_records()
{
    if (name_table != nullptr) return;
    size_t* const own_slots = static_cast<size_t*>(allocated(cached_record_count, sizeof(size_t)));
    const size_t parts = index_names(own_slots);
    // Directories: the top first (its listing gives the volume), then each
    // directory that holds records, then those that only lead to others, so
    // that a listing finds whatever stands in the place of any of them; at
    // most the top and each directory part.
    const size_t most = parts + 1;
    directory_records = static_cast<size_t*>(allocated(most, sizeof(size_t)));
    directory_lengths = static_cast<size_t*>(allocated(most, sizeof(size_t)));
    directory_sizes = static_cast<size_t*>(allocated(most, sizeof(size_t)));
    directory_records[0] = 0;
    directory_lengths[0] = 0;
    directory_count = 1;
    for (size_t r = 0; r < cached_record_count; ++r) {
        if (own_slots[r] == no_record) {
            ++directory_sizes[0];
            continue;
        }
        directory_name& known = directory_names[own_slots[r]];
        if (known.directory == no_record) {
            known.directory = directory_count;
            directory_records[directory_count] = r;
            directory_lengths[directory_count] = known.length;
            ++directory_count;
        }
        ++directory_sizes[known.directory];
    }
    free(own_slots);
    for (size_t slot = 0; slot <= directory_names_mask; ++slot) {
        directory_name& known = directory_names[slot];
        if (known.record == no_record || known.directory != no_record) continue;
        known.directory = directory_count;
        directory_records[directory_count] = known.record;
        directory_lengths[directory_count] = known.length;
        ++directory_count;
    }
}

size_t find_record(const wchar_t* name, size_t length)
{
    size_t slot = name_hash(name, length) & name_table_mask;
    while (name_table[slot] != no_record) {
        const cached_record& record = cached_records[name_table[slot]];
        if (record.name_length == length && wmemcmp(record.name, name, length) == 0) return name_table[slot];
        slot = (slot + 1) & name_table_mask;
    }
    return no_record;
}

uint64_t quad(LARGE_INTEGER value)
{
    return static_cast<uint64_t>(value.QuadPart);
}

// What one lister works with: the path of the directory it opens, its
// listing buffer (aligned for the entries the system writes into it), the
// name it looks up and whether it met a link (a junction, a symbolic link,
// a mount point).
struct directory_lister {
    alignas(8) unsigned char listing[65536];
    wchar_t directory_path[long_path_capacity];
    wchar_t entry_name[long_path_capacity];
    bool link_listed;
};

// Under Wine a directory's open and listing cost far more than its entries,
// and much of it runs in the calling process, so a few threads share the
// directories. Eight measured slower than four: the opens meet in one
// server.
constexpr size_t listers_max = 4;

// The check's paths and listers, and the buffer a file's contents are read
// through: taken from the heap when a cache build first checks (a per-run
// start never does) and kept for the run, so that no start commits them in
// the image. The contents buffer comes only when a file must be read, which
// a cache hit never does.
struct check_buffers {
    wchar_t file_path[long_path_capacity];
    wchar_t stamp_path[long_path_capacity];
    wchar_t stamp_work_path[long_path_capacity];
    wchar_t misplaced_path[long_path_capacity];
    directory_lister listers[listers_max];
};
check_buffers* held_buffers = nullptr;
constexpr size_t read_buffer_size = 1 << 20;
unsigned char* held_read_buffer = nullptr;

void* heap_memory(size_t bytes)
{
    void* memory = system_calls.heap_alloc(GetProcessHeap(), 0, bytes);
    if (memory == nullptr) fatal_out_of_memory();
    return memory;
}

check_buffers& buffers()
{
    if (held_buffers == nullptr) held_buffers = static_cast<check_buffers*>(heap_memory(sizeof(check_buffers)));
    return *held_buffers;
}

unsigned char* read_buffer()
{
    if (held_read_buffer == nullptr) held_read_buffer = static_cast<unsigned char*>(heap_memory(read_buffer_size));
    return held_read_buffer;
}

// The next directory a lister takes.
volatile LONG next_directory = 0;
// Whether the directories' listings met a link.
bool link_listed = false;

// The longest entry a listing can hold: its fixed part and a name of 255
// units, rounded up to the entries' alignment.
constexpr size_t longest_entry = (sizeof(FILE_ID_BOTH_DIR_INFO) + 255 * sizeof(wchar_t) + 7) & ~size_t{7};

// Lists one directory (root and the directory part of a record) and fills
// what it finds of the records there. A directory that cannot be opened
// leaves its records unlisted.
void list_directory(directory_lister& lister, const wchar_t* root, const cached_record& representative, size_t length,
                    size_t expected, DWORD* volume)
{
    wchar_t* const directory_path = lister.directory_path;
    wchar_t* const entry_name = lister.entry_name;
    bounded_copy(directory_path, long_path_capacity, root);
    if (length != 0) {
        bounded_append_unit(directory_path, long_path_capacity, L'\\');
        const size_t at = wide_length(directory_path);
        if (at + length + 1 > long_path_capacity) return;
        wmemcpy(directory_path + at, representative.name, length);
        directory_path[at + length] = L'\0';
    }
    // A directory that is a link shows as one in its parent's listing, which
    // is always listed too (the root is checked by the caller): that marks
    // the copy as one the cache cannot use, so the open need not ask.
    HANDLE directory = system_calls.create_file(directory_path, FILE_LIST_DIRECTORY,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (directory == INVALID_HANDLE_VALUE) return;
    BY_HANDLE_FILE_INFORMATION information;
    if (volume != nullptr && system_calls.get_file_information_by_handle(directory, &information)) {
        *volume = information.dwVolumeSerialNumber;
    }
    size_t found_count = 0;
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    while (system_calls.get_file_information_by_handle_ex(directory, kind, lister.listing, sizeof lister.listing)) {
        kind = FileIdBothDirectoryInfo;
        const unsigned char* at = lister.listing;
        size_t used = 0;
        for (;;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
            const size_t units = entry->FileNameLength / sizeof(wchar_t);
            const bool dot = entry->FileName[0] == L'.' && (units == 1 || (units == 2 && entry->FileName[1] == L'.'));
            if (!dot && length + 1 + units + 1 <= long_path_capacity) {
                size_t name_at = 0;
                if (length != 0) {
                    wmemcpy(entry_name, representative.name, length);
                    entry_name[length] = L'\\';
                    name_at = length + 1;
                }
                wmemcpy(entry_name + name_at, entry->FileName, units);
                const size_t name_length = name_at + units;
                const bool is_link = (entry->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
                const bool is_directory = (entry->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
                const size_t found = find_record(entry_name, name_length);
                // What the manifest names there: a file (a record, or at the
                // top the stamp or the mark), a directory, or nothing.
                const bool file_place = found != no_record || (length == 0 && is_own_file_name(entry_name, units));
                const bool directory_place = !file_place && is_directory_name(entry_name, name_length);
                if ((file_place || directory_place) && is_link) lister.link_listed = true;
                if ((file_place && (is_directory || is_link)) || (directory_place && (!is_directory || is_link))) {
                    note_misplaced(entry_name, name_length);
                } else if (found != no_record) {
                    cached_record& record = cached_records[found];
                    if (!record.listed) ++found_count;
                    record.listed = true;
                    record.seen.file_id = quad(entry->FileId);
                    record.seen.change_time = quad(entry->ChangeTime);
                    record.seen.write_time = quad(entry->LastWriteTime);
                    record.seen.size = quad(entry->EndOfFile);
                }
            }
            if (entry->NextEntryOffset == 0) {
                used = static_cast<size_t>(at - lister.listing) + offsetof(FILE_ID_BOTH_DIR_INFO, FileName) +
                       entry->FileNameLength;
                break;
            }
            at += entry->NextEntryOffset;
        }
        // The system fills the buffer while entries remain: a batch that
        // left room for the longest entry ended with the directory. Asking
        // again only to hear so costs a server round trip per directory
        // under Wine; it is still asked while a record is missing.
        if (found_count == expected && sizeof lister.listing - used >= longest_entry) break;
    }
    CloseHandle(directory);
}

// What each lister is given: the root and, for the first directory, where
// the volume serial goes.
const wchar_t* listed_root = nullptr;
DWORD listed_volume = 0;

// Takes directories until none is left.
DWORD WINAPI list_directories(void* parameter)
{
    directory_lister& lister = *static_cast<directory_lister*>(parameter);
    lister.link_listed = false;
    for (;;) {
        const size_t d = static_cast<size_t>(InterlockedIncrement(&next_directory) - 1);
        if (d >= directory_count) break;
        list_directory(lister, listed_root, cached_records[directory_records[d]], directory_lengths[d],
                       directory_sizes[d], d == 0 ? &listed_volume : nullptr);
    }
    return 0;
}

// One lister per processor up to the cap; a thread that cannot start
// leaves its share to the others.
constexpr worker_pool_rule lister_rule = {static_cast<int>(listers_max), 1, 256 * 1024, on_start_failure::go_on};

// How many listers: as the rule gives and one per eight directories, since a
// thread's start costs about as much as a listing or two; the calling thread
// is one of them.
size_t lister_count()
{
    const size_t count = static_cast<size_t>(worker_thread_count(lister_rule));
    const size_t by_directories = directory_count / 8 == 0 ? 1 : directory_count / 8;
    return count < by_directories ? count : by_directories;
}

// The lister of each started thread: the calling thread has the first.
void* lister_of_thread(void*, int index)
{
    return &buffers().listers[index + 1];
}

unsigned char* read_stamp(const wchar_t* root, size_t* size);

// The stamp as list_copy read it beside the listers; null when there is none
// or it was not asked for.
unsigned char* fetched_stamp = nullptr;
size_t fetched_stamp_size = 0;

// Lists every directory of the copy below root and returns the volume's
// serial; with fetch_stamp the calling thread reads the stamp first, while
// the started listers list, so that its read costs the check nothing.
DWORD list_copy(const wchar_t* root, bool fetch_stamp)
{
    index_records();
    for (size_t r = 0; r < cached_record_count; ++r) {
        cached_records[r].listed = false;
        cached_records[r].seen = {};
    }
    listed_root = root;
    listed_volume = 0;
    next_directory = 0;
    const size_t noted =
        misplaced_total < static_cast<LONG>(misplaced_capacity) ? misplaced_total : misplaced_capacity;
    for (size_t i = 0; i < noted; ++i) {
        free(misplaced_names[i]);
        misplaced_names[i] = nullptr;
    }
    misplaced_total = 0;
    // Each record lies in one directory and each directory is listed by one
    // lister, so the listers write disjoint records.
    const size_t count = lister_count();
    directory_lister* const listers = buffers().listers;
    HANDLE threads[listers_max];
    const size_t started = static_cast<size_t>(start_worker_threads(
        lister_rule, static_cast<int>(count) - 1, list_directories, lister_of_thread, nullptr, threads));
    if (fetch_stamp) fetched_stamp = read_stamp(root, &fetched_stamp_size);
    list_directories(&listers[0]);
    join_worker_threads(threads, static_cast<int>(started));
    link_listed = false;
    for (size_t i = 0; i <= started; ++i) link_listed = link_listed || listers[i].link_listed;
    return listed_volume;
}

bool join(wchar_t* path, const wchar_t* root, const wchar_t* name)
{
    return join_path(path, long_path_capacity, root, name);
}

// Whether the file of record below root holds exactly its contents.
bool contents_match(const wchar_t* root, const cached_record& record)
{
    wchar_t* const file_path = buffers().file_path;
    if (!join(file_path, root, record.name)) return false;
    HANDLE file = system_calls.create_file(file_path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    // Under Wine a host link to a file lists as a plain file, and only the
    // handle's name tells it from the file it leads to.
    if (!handle_holds_path(file, file_path)) {
        system_calls.close_handle(file);
        link_listed = true;
        note_misplaced(record.name, record.name_length);
        return false;
    }
    content_digest_state digest;
    start_content_digest(digest);
    uint64_t total = 0;
    for (;;) {
        DWORD got = 0;
        unsigned char* const buffer = read_buffer();
        if (!system_calls.read_file(file, buffer, read_buffer_size, &got, nullptr)) {
            system_calls.close_handle(file);
            return false;
        }
        if (got == 0) break;
        add_to_content_digest(digest, buffer, got);
        total += got;
    }
    system_calls.close_handle(file);
    unsigned char result[content_digest_size];
    finish_content_digest(digest, result);
    return total == record.size && memcmp(result, record.digest, content_digest_size) == 0;
}

uint32_t u32_at(const unsigned char* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

uint64_t u64_at(const unsigned char* bytes)
{
    return static_cast<uint64_t>(u32_at(bytes)) | static_cast<uint64_t>(u32_at(bytes + 4)) << 32;
}

void put_u32(unsigned char* bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

void put_u64(unsigned char* bytes, uint64_t value)
{
    put_u32(bytes, static_cast<uint32_t>(value));
    put_u32(bytes + 4, static_cast<uint32_t>(value >> 32));
}

// The whole stamp of root into a heap buffer (never freed: once per run);
// null when there is none or it cannot be read. Stamps are small: a
// larger file is none of ours.
unsigned char* read_stamp(const wchar_t* root, size_t* size)
{
    wchar_t* const stamp_path = buffers().stamp_path;
    if (!join(stamp_path, root, L"" VOSKAR_CACHE_STAMP_NAME)) return nullptr;
    HANDLE file = system_calls.create_file(stamp_path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    LARGE_INTEGER length;
    unsigned char* bytes = nullptr;
    if (GetFileSizeEx(file, &length) && length.QuadPart >= static_cast<LONGLONG>(stamp_header_size) &&
        length.QuadPart < (1 << 30)) {
        bytes = static_cast<unsigned char*>(malloc(static_cast<size_t>(length.QuadPart)));
        DWORD got = 0;
        if (bytes != nullptr &&
            (!system_calls.read_file(file, bytes, static_cast<DWORD>(length.QuadPart), &got, nullptr) ||
             got != static_cast<DWORD>(length.QuadPart))) {
            free(bytes);
            bytes = nullptr;
        }
        *size = static_cast<size_t>(length.QuadPart);
    }
    CloseHandle(file);
    if (bytes != nullptr &&
        (memcmp(bytes, stamp_magic, sizeof stamp_magic) != 0 || u32_at(bytes + 8) != stamp_format)) {
        free(bytes);
        bytes = nullptr;
    }
    return bytes;
}

// Where the product's units start and how many: false for a stamp too short.
bool stamp_product(const unsigned char* stamp, size_t size, size_t* at, size_t* units)
{
    *units = u32_at(stamp + stamp_header_size - 4);
    *at = stamp_header_size;
    return (size - *at) / 2 >= *units;
}

// Fills every record's stamped facts from the stamp list_copy fetched; false
// when there is none, or it names another payload, another volume or is not
// whole.
bool read_stamped_facts(DWORD volume)
{
    unsigned char* const stamp = fetched_stamp;
    const size_t size = fetched_stamp_size;
    fetched_stamp = nullptr;
    if (stamp == nullptr) return false;
    bool usable = u32_at(stamp + 12) == cached_record_count && u32_at(stamp + 16 + payload_identity_digits) == volume;
    for (size_t i = 0; usable && i < payload_identity_digits; ++i) {
        usable = stamp[16 + i] == payload_identity[i];
    }
    size_t at = 0, units = 0;
    usable = usable && stamp_product(stamp, size, &at, &units);
    at += 2 * units;
    usable = usable && (size - at) / facts_size == cached_record_count && (size - at) % facts_size == 0;
    for (size_t r = 0; usable && r < cached_record_count; ++r, at += facts_size) {
        file_facts& facts = cached_records[r].stamped;
        facts.file_id = u64_at(stamp + at);
        facts.change_time = u64_at(stamp + at + 8);
        facts.write_time = u64_at(stamp + at + 16);
        facts.size = u64_at(stamp + at + 24);
    }
    free(stamp);
    return usable;
}

bool same_facts(const file_facts& a, const file_facts& b)
{
    return a.file_id == b.file_id && a.change_time == b.change_time && a.write_time == b.write_time &&
           a.size == b.size;
}

}  // namespace

cache_check_result check_cached_copy(const wchar_t* root)
{
    PHASE_MARK(listing_start);
    cache_check_result result = {true, true, true, 0, false, 0};
    const DWORD volume = list_copy(root, true);
    const bool stamped = read_stamped_facts(volume);
    result.stamp_current = stamped;
    for (size_t r = 0; r < cached_record_count; ++r) {
        cached_record& record = cached_records[r];
        record.sound = false;
        if (!record.listed || record.seen.size != record.size) {
            result.all_sound = false;
            result.stamp_current = false;
            continue;
        }
        if (stamped && same_facts(record.seen, record.stamped)) {
            record.sound = true;
            continue;
        }
        // Something touched the file, or there is no stamp to tell: only its
        // contents can say.
        result.stamp_current = false;
        ++result.files_read;
        record.sound = contents_match(root, record);
        result.all_sound = result.all_sound && record.sound;
    }
    result.holds_link = link_listed;
    result.misplaced = static_cast<size_t>(misplaced_total);
    return result;
}

bool remove_misplaced_entries(const wchar_t* root)
{
    const size_t total = static_cast<size_t>(misplaced_total);
    const size_t noted = total < misplaced_capacity ? total : misplaced_capacity;
    bool removed = true;
    for (size_t i = 0; i < noted; ++i) {
        wchar_t* const misplaced_path = buffers().misplaced_path;
        removed = join(misplaced_path, root, misplaced_names[i]) && delete_tree_entry_at(misplaced_path) && removed;
    }
    return removed;
}

bool write_cache_stamp(const wchar_t* root)
{
    const DWORD volume = list_copy(root, false);
    const size_t product_units = wide_length(product_name);
    const size_t size = stamp_header_size + 2 * product_units + facts_size * cached_record_count;
    unsigned char* stamp = static_cast<unsigned char*>(allocated(size, 1));
    memcpy(stamp, stamp_magic, sizeof stamp_magic);
    put_u32(stamp + 8, stamp_format);
    put_u32(stamp + 12, static_cast<uint32_t>(cached_record_count));
    for (size_t i = 0; i < payload_identity_digits; ++i) {
        stamp[16 + i] = static_cast<unsigned char>(payload_identity[i]);
    }
    put_u32(stamp + 16 + payload_identity_digits, volume);
    put_u32(stamp + stamp_header_size - 4, static_cast<uint32_t>(product_units));
    size_t at = stamp_header_size;
    for (size_t i = 0; i < product_units; ++i, at += 2) {
        stamp[at] = static_cast<unsigned char>(product_name[i] & 0xFF);
        stamp[at + 1] = static_cast<unsigned char>(product_name[i] >> 8);
    }
    bool whole = true;
    for (size_t r = 0; r < cached_record_count; ++r, at += facts_size) {
        const cached_record& record = cached_records[r];
        // Only what the listing found can be stamped, and never a copy with
        // a link inside.
        whole = whole && !link_listed && misplaced_total == 0 && record.listed && record.seen.size == record.size;
        put_u64(stamp + at, record.seen.file_id);
        put_u64(stamp + at + 8, record.seen.change_time);
        put_u64(stamp + at + 16, record.seen.write_time);
        put_u64(stamp + at + 24, record.seen.size);
    }
    wchar_t* const stamp_path = buffers().stamp_path;
    wchar_t* const stamp_work_path = buffers().stamp_work_path;
    wchar_t name[64];
    bounded_copy(name, sizeof name / sizeof name[0], L"" VOSKAR_CACHE_STAMP_NAME);
    bounded_append(name, sizeof name / sizeof name[0], work_name_suffix());
    if (!whole || !join(stamp_path, root, L"" VOSKAR_CACHE_STAMP_NAME) || !join(stamp_work_path, root, name)) {
        free(stamp);
        return false;
    }
    // What a start killed while it wrote the stamp left goes first.
    remove_dead_work_entries(stamp_path);
    HANDLE file = create_work_file(stamp_work_path);
    if (file == INVALID_HANDLE_VALUE) {
        free(stamp);
        return false;
    }
    DWORD written = 0;
    const bool wrote =
        system_calls.write_file(file, stamp, static_cast<DWORD>(size), &written, nullptr) && written == size;
    free(stamp);
    if (!wrote) {
        // Through the handle: nothing that took the name meanwhile goes.
        FILE_DISPOSITION_INFO disposition = {TRUE};
        system_calls.set_file_information_by_handle(file, FileDispositionInfo, &disposition, sizeof disposition);
        system_calls.close_handle(file);
        return false;
    }
    system_calls.close_handle(file);
    if (!move_work_entry(stamp_work_path, stamp_path, MOVEFILE_REPLACE_EXISTING)) {
        delete_tree_entry_at(stamp_work_path);
        return false;
    }
    return true;
}

bool read_stamp_product(const wchar_t* root, wchar_t* product, size_t capacity)
{
    size_t size = 0;
    unsigned char* stamp = read_stamp(root, &size);
    if (stamp == nullptr) return false;
    size_t at = 0, units = 0;
    const bool whole = stamp_product(stamp, size, &at, &units) && units < capacity;
    if (whole) {
        for (size_t i = 0; i < units; ++i) {
            product[i] = static_cast<wchar_t>(stamp[at + 2 * i] | stamp[at + 2 * i + 1] << 8);
        }
        product[units] = L'\0';
    }
    free(stamp);
    return whole;
}
