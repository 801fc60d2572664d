// Paths as text under both systems' rules: roots keep their separator, joins
// use the system's own separator and never double one.
#include <gtest/gtest.h>

#include "packer/host/path_text.h"

namespace {

constexpr path_style posix = path_style::posix;
constexpr path_style windows = path_style::windows;

struct path_case {
    path_style style;
    const char* path;
    size_t root;            // root_length
    const char* trimmed;    // without_trailing_separators
    const char* directory;  // directory_of
    const char* file_name;  // file_name_of
};

TEST(PathText, RootsTrailingSeparatorsAndParts)
{
    const path_case cases[] = {
        {posix, "/", 1, "/", "/", ""},
        {posix, "/app//", 1, "/app", "/app", ""},
        {posix, "/app/main.dll", 1, "/app/main.dll", "/app", "main.dll"},
        {posix, "app/data/", 0, "app/data", "app/data", ""},
        {posix, "main.dll", 0, "main.dll", ".", "main.dll"},
        {posix, "C:\\app\\", 0, "C:\\app\\", ".", "C:\\app\\"},  // a backslash is a name character
        {windows, "C:\\", 3, "C:\\", "C:\\", ""},
        {windows, "C:/", 3, "C:/", "C:/", ""},
        {windows, "C:\\\\", 3, "C:\\", "C:\\", ""},
        {windows, "C:", 2, "C:", "C:", ""},
        {windows, "C:tool.exe", 2, "C:tool.exe", "C:", "tool.exe"},
        {windows, "C:\\tool.exe", 3, "C:\\tool.exe", "C:\\", "tool.exe"},
        {windows, "C:\\app\\data\\", 3, "C:\\app\\data", "C:\\app\\data", ""},
        {windows, "C:\\app/main.dll", 3, "C:\\app/main.dll", "C:\\app", "main.dll"},
        {windows, "\\", 1, "\\", "\\", ""},
        {windows, "\\app\\", 1, "\\app", "\\app", ""},
        {windows, "\\\\server\\share\\", 15, "\\\\server\\share\\", "\\\\server\\share\\", ""},
        {windows, "\\\\server\\share\\app\\", 15, "\\\\server\\share\\app", "\\\\server\\share\\app", ""},
        {windows, "\\\\?\\C:\\", 7, "\\\\?\\C:\\", "\\\\?\\C:\\", ""},
        {windows, "\\\\?\\C:\\app\\x.dll", 7, "\\\\?\\C:\\app\\x.dll", "\\\\?\\C:\\app", "x.dll"},
        {windows, "..\\data\\", 0, "..\\data", "..\\data", ""},
        {windows, "main.dll", 0, "main.dll", ".", "main.dll"},
    };
    for (const path_case& c : cases) {
        SCOPED_TRACE(std::string(c.style == windows ? "windows: " : "posix: ") + c.path);
        EXPECT_EQ(root_length(c.path, c.style), c.root);
        EXPECT_EQ(without_trailing_separators(c.path, c.style), c.trimmed);
        EXPECT_EQ(directory_of(c.path, c.style), c.directory);
        EXPECT_EQ(file_name_of(c.path, c.style), c.file_name);
    }
}

TEST(PathText, JoinsWithTheSystemsSeparator)
{
    struct join_case {
        path_style style;
        const char* dir;
        const char* joined;  // dir joined with "x"
    };
    const join_case cases[] = {
        {posix, "/app", "/app/x"},
        {posix, "/", "/x"},
        {posix, "app\\", "app\\/x"},
        {posix, "", "x"},
        {windows, "C:\\app", "C:\\app\\x"},
        {windows, "C:\\", "C:\\x"},
        {windows, "C:/", "C:/x"},
        {windows, "C:", "C:x"},  // relative to the drive's current directory, as given
        {windows, "\\\\server\\share", "\\\\server\\share\\x"},
        {windows, "app/", "app/x"},
    };
    for (const join_case& c : cases) {
        SCOPED_TRACE(c.dir);
        EXPECT_EQ(joined_path(c.dir, "x", c.style), c.joined);
    }
    EXPECT_EQ(native_path("C:/app\\data/x.txt", windows), "C:\\app\\data\\x.txt");
    EXPECT_EQ(native_path("/app\\data/x.txt", posix), "/app\\data/x.txt");
}

}  // namespace
