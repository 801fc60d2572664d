// Host links where a run's directory, one of its parents, or an entry of a
// directory that was there before the run belongs (made from Linux by
// make_link_places.cmake): whatever a start does, nothing it writes reaches
// what the links lead to. Each build's template begins with {PROGRAM_DIR},
// and argument 0 names a program in the place that holds the links. What is
// left is removed on the host by the next set-up: a delete from here would
// follow the links.
#include <gtest/gtest.h>

#include <map>

#include "e2e_link_places.h"
#include "tests/win/e2e/e2e.h"

using namespace e2e;

namespace {

const std::wstring places = E2E_LINK_PLACES_DIR;

// The canaries of a place: every entry below its canary directory, and
// what each file holds.
std::map<std::wstring, std::string> canaries_of(const std::wstring& place)
{
    std::map<std::wstring, std::string> canaries;
    const std::wstring top = place + L"\\canary";
    for (const std::wstring& entry : list_tree(top)) {
        const std::wstring path = top + L"\\" + entry;
        canaries[entry] = is_directory(path) ? "(directory)" : read_file_bytes(path);
    }
    return canaries;
}

TEST(LinkPlaces, NoStartWritesThroughALinkInItsPlaceOrAbove)
{
    const struct {
        const wchar_t* fixture;
        const wchar_t* place;  // below places, holding the links
        bool runs;             // the application runs all the same
        bool temp_here;        // TEMP is the place's temp
    } cases[] = {
        {L"e2e_cache_below_program.exe", L"cache-root", true, false},      // {CACHE_DIR}\Voskar a link
        {L"e2e_cache_below_program.exe", L"cache-product", true, false},   // the product's folder a link
        {L"e2e_cache_fixed_place.exe", L"cache-mark", true, false},        // the cache's mark a link to nothing
        {L"e2e_probe_fixed_place.exe", L"fixed-link", false, false},       // a fixed per-run place a link
        {L"e2e_probe_fixed_place.exe", L"fixed-inside", false, false},     // links in a fixed per-run place
        {L"e2e_probe_fixed_place.exe", L"fixed-hard", true, false},        // a hard link there: replaced as a name
        {L"e2e_probe_fixed_nested.exe", L"fixed-below", false, false},     // a record's directory there a link
        {L"e2e_probe.exe", L"sweep-temp", true, true},                     // dead runs' directories links
        {L"e2e_cache_below_program.exe", L"cache-old", true, false},       // old copies and work names links
        {L"e2e_cache_fixed_place.exe", L"cache-hard", true, false},        // the stamp and a record hard links
        {L"e2e_cache_below_program.exe", L"cache-existing", true, false},  // a damaged copy below a link
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(to_utf8(c.fixture) + " from " + to_utf8(c.place));
        const launch_place p = make_launch_place(L"e2e-link-places");
        const std::wstring exe = voskar_fixture_path(c.fixture);
        const std::wstring place = places + L"\\" + c.place;
        const std::wstring argument0 = place + L"\\tool.exe";
        env_changes temp;
        if (c.temp_here) temp = {env_set(L"TEMP", place + L"\\temp"), env_set(L"TMP", place + L"\\temp")};
        const std::map<std::wstring, std::string> before = canaries_of(place);
        ASSERT_EQ(before.count(L"keep.txt"), 1u) << "the set-up made no canaries";
        const process_result r = run_process(exe, build_command_line({argument0}), launch_env(p, temp));
        if (c.runs) EXPECT_EQ(r.exit_code, 0u) << describe(r);
        std::printf("%ls from %ls: status %lu, %s\n", c.fixture, c.place, static_cast<unsigned long>(r.exit_code),
                    r.err.c_str());
        // Nothing written, moved, made or removed through a link.
        EXPECT_EQ(canaries_of(place), before);
        remove_tree(p.root);
    }
}

// The folder a template begins with ({PROGRAM_DIR} here) is the user's to
// lay out: reached through a link, it holds the cache and the fixed place
// all the same, and only what lies below it must be free of links.
TEST(LinkPlaces, TheFolderATemplateBeginsWithMayBeReachedThroughALink)
{
    const std::wstring argument0 = places + L"\\linked-program\\tool.exe";
    const std::wstring real = places + L"\\real-program";
    const struct {
        const wchar_t* fixture;
        const wchar_t* unpacked;  // below real-program, after the run
    } cases[] = {
        {L"e2e_cache_below_program.exe", L"vk\\cacheprobe"},
        {L"e2e_probe_fixed_place.exe", L"fixed\\probe.dll"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(to_utf8(c.fixture));
        const launch_place p = make_launch_place(L"e2e-linked-program");
        const std::wstring exe = voskar_fixture_path(c.fixture);
        const process_result r = run_process(exe, build_command_line({argument0}), launch_env(p));
        EXPECT_EQ(r.exit_code, 0u) << describe(r);
        EXPECT_EQ(r.err.find("cannot be used"), std::string::npos) << r.err;
        EXPECT_TRUE(path_exists(real + L"\\" + c.unpacked)) << describe(r);
        remove_tree(p.root);
    }
}

}  // namespace
