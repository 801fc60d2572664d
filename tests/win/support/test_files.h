// Fixture locations, scratch directories and file helpers for test code.
// Paths are absolute Windows paths; failures throw std::runtime_error.
#pragma once

#include <string>
#include <vector>

// Absolute path of a packed fixture: <fixture dir>\<name>. The fixture dir is
// the build's (compiled in as a Z:\ path), or VOSKAR_TEST_FIXTURE_DIR when set.
std::wstring voskar_fixture_path(const std::wstring& name);

// A fresh, empty directory <scratch root>\<name>-<process id>: removed first
// when it exists, so a second call with the same name starts over. The
// scratch root is the build's test-tmp directory, or VOSKAR_TEST_TMP_DIR.
std::wstring make_test_dir(const std::wstring& name);

// make_test_dir for a test with death tests: their processes run this program
// again, with another process id, and get the test's own directory (passed on
// through the environment) instead of one of their own.
std::wstring make_death_test_dir(const std::wstring& name);

// Deletes dir and everything below it (read-only files included; reparse
// points are removed, not followed). A missing dir is not an error.
void remove_tree(const std::wstring& dir);

// Every file and directory below dir as paths relative to dir with "\"
// separators, directories marked by a trailing "\", sorted by code unit.
// An empty vector for an empty directory; throws when dir does not exist.
std::vector<std::wstring> list_tree(const std::wstring& dir);

// Whole file contents as bytes; throws when the file cannot be read.
std::string read_file_bytes(const std::wstring& path);
// A file's bytes, or "<missing>": for checks that compare a file that may not
// be there (also after a death inside a loop, which a death-test child runs
// again for the earlier rows).
std::string file_text_or_missing(const std::wstring& path);
// Creates or replaces a file with exactly these bytes (parent must exist).
void write_file_bytes(const std::wstring& path, const std::string& bytes);

bool path_exists(const std::wstring& path);
bool is_directory(const std::wstring& path);
// Creates dir and any missing parents.
void make_directories(const std::wstring& dir);
// The full path of an existing or new path (GetFullPathNameW).
std::wstring full_path(const std::wstring& path);

// Polls until path exists; false when it has not appeared within timeout_ms
// (a hang guard for tests that wait for a child to reach a point).
bool wait_for_path(const std::wstring& path, unsigned long timeout_ms = 120000);
