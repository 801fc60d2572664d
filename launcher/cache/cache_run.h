// A start of a cache build (voskar-pack --cache): the extraction directory is
// a per-user cache that the first start fills and later starts check and
// reuse, repaired when it is found wanting, and run the default way (a
// fresh per-run directory, deleted afterwards) where it cannot be used.
#pragma once

// The per-run template a cache build falls back to: the default one.
inline constexpr wchar_t cache_fallback_template[] = L"{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}";

// Extracting role, with extraction_directory expanded from the build's
// template: makes it a complete, checked copy of the payload and holds its
// run mark. First start: unpacks into a sibling of its own, stamps it and
// renames it into place without replacing anything (a start that loses the
// race removes its own and uses the winner's). Later starts: one listing per
// directory against the stamp, a repair of what fails it. Returns true when
// the copy is ready; false when the cache cannot be used (a link or file in
// its place, a disk that refuses a write, a failed rename), after one line on
// standard error in a console build: extraction_directory then names a fresh
// per-run directory, run_template the fallback template, and the child is
// told through VOSKAR_ONEFILE_FALLBACK. A damaged executable ends the process
// with the decode failure, as always.
bool prepare_cache_directory();

// Nested role of a cache build: the parent's choice, the cache or the
// fallback directory, into extraction_directory.
void choose_nested_cache_directory();

// After a start that unpacked (a first start or a repair; a start that found
// its copy sound does nothing): removes the directories of other payloads of
// this product beside the cache directory beyond the two most recently
// unpacked or repaired (by their directories' last write), where no run holds
// them (claimed through their marks, renamed, then deleted), and what killed
// first starts left there; only when the template's last component is
// {PAYLOAD_ID} alone. At most 16 entries are looked at. Reports nothing.
void remove_old_cache_versions();

// Runs the application in this process as the nested instance would: the
// launcher's own split of the command line (argc and argv, the runtime's,
// give only argument 0 as typed), argument 0 the module path,
// VOSKAR_ONEFILE_DIRECTORY and
// VOSKAR_ORIGINAL_ARGV0 set (in the runtime's copy of the environment too),
// the same DLL search. Returns the value of run_code.
int run_cached_application(int argc, wchar_t** argv);

// A cache build whose main program is an executable: first_record_path
// names the cached program (the report of require_startable_main_program
// when it is too long to start; "Error, load DLL." with ERROR_FILE_NOT_FOUND
// when the payload has no record).
void choose_cached_main_program();

// The clean-up after a fatal report during a cache start: removes the file
// being written (a repair's work file among them) and a sibling directory
// that was being filled.
void clean_up_cache_after_fatal_exit();
