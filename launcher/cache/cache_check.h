// Checking an unpacked copy of the application against the manifest without
// reading its files: one listing per directory gives each file's id, change
// time, last-write time and size, which the stamp recorded when the copy was
// completed. Only a file whose facts differ while its size is right is read
// and its digest compared. The directories are listed on a few threads. Also
// writes the stamp.
#pragma once

#include <stddef.h>

// The outcome of check_cached_copy, per record in cached_records[i].sound.
struct cache_check_result {
    bool listed;         // the directory itself could be listed
    bool all_sound;      // every record holds its contents
    bool stamp_current;  // the stamp names this payload and every file as it is now
    size_t files_read;   // files whose contents had to be read
    bool holds_link;     // a link stands where a file or directory of the copy belongs: never written through
    size_t misplaced;    // entries that stand where a record, its directory, the stamp or the mark belongs
                         // and are not of its kind (a directory for a file, a file for a directory, a link)
};

// Checks the copy below root (a full "\\?\" path to the cache directory).
// Writes nothing. Entries the manifest does not name are left out of the
// check: the application's own, or planted by someone who could as well
// change the files themselves.
cache_check_result check_cached_copy(const wchar_t* root);

// Removes the misplaced entries that the last check found below root,
// through the link-safe deletion: a link as the link, never what it leads
// to. False when one of them stays (under Wine a host symbolic link cannot
// be removed as a link).
bool remove_misplaced_entries(const wchar_t* root);

// Lists root afresh and writes the stamp for what is there now, naming this
// payload, under a name of its own first and then renamed over the old
// stamp, so that a reader sees either stamp whole. False when it cannot.
bool write_cache_stamp(const wchar_t* root);

// Reads the product that the stamp in root names into product (capacity
// units). False when root holds no readable stamp.
bool read_stamp_product(const wchar_t* root, wchar_t* product, size_t capacity);
