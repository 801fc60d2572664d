// Environment access and the bounded wide-string helpers beneath it.
#include <stdlib.h>
#include <wchar.h>

#include "paths/environment.h"
#include "paths/wide_buffer.h"
#include "tests/win/core/core_test_util.h"

using core_test::captured;

namespace {

constexpr char test_variable[] = "VOSKAR_CORE_TEST_VALUE";
constexpr wchar_t test_variable_wide[] = L"VOSKAR_CORE_TEST_VALUE";

std::wstring text_of(wchar_t* copy)
{
    return copy != nullptr ? std::wstring(copy) : std::wstring(L"<none>");
}

}  // namespace

TEST(Environment, ReadTreatsEmptyValuesAsAbsent)
{
    env_guard guard({test_variable_wide});
    const struct {
        const char* name;
        std::optional<std::wstring> value;
        std::wstring expected;
    } cases[] = {
        {"not set", std::nullopt, L"<none>"},
        {"empty", std::wstring(), L"<none>"},
        {"one unit", std::wstring(L"x"), L"x"},
        {"wide characters", std::wstring(L"C:\\Tmp\\\u00e9\u4e2d\\x y"), L"C:\\Tmp\\\u00e9\u4e2d\\x y"},
        {"32,766 units", std::wstring(32766, L'v'), std::wstring(32766, L'v')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetEnvironmentVariableW(test_variable_wide, c.value ? c.value->c_str() : nullptr);
        ASSERT_TRUE(get_env(test_variable_wide) == c.value) << "the premise: the variable holds the value";
        EXPECT_TRUE(text_of(read_env_var(test_variable)) == c.expected);
    }
}

TEST(Environment, ValueMustFitTheBufferWithItsTerminator)
{
    env_guard guard({test_variable_wide});
    const struct {
        size_t length;
        bool returned;
    } cases[] = {{32767, true}, {32768, false}, {40000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const std::wstring value(c.length, L'v');
        SetEnvironmentVariableW(test_variable_wide, value.c_str());
        const std::optional<std::wstring> held = get_env(test_variable_wide);
        if (!held || held->size() != c.length) {
            // Wine keeps at most 32,766 units of a value.
            GTEST_SKIP() << "this system does not hold a value of " << c.length << " units";
        }
        wchar_t* copy = read_env_var(test_variable);
        EXPECT_EQ(copy != nullptr, c.returned);
        EXPECT_TRUE(!copy || std::wstring(copy) == value);
    }
}

namespace {

// GetEnvironmentVariableW as the system answers for a value of faked_length
// units of 'v' (Wine cannot hold the longest values itself): the value and
// its terminator when they fit the buffer, else the size they would need.
size_t faked_length = 0;

DWORD WINAPI faked_get_environment_variable(LPCWSTR name, LPWSTR buffer, DWORD size)
{
    if (wcscmp(name, test_variable_wide) != 0) {
        return ::GetEnvironmentVariableW(name, buffer, size);
    }
    if (faked_length + 1 > size) {
        return static_cast<DWORD>(faked_length + 1);
    }
    wmemset(buffer, L'v', faked_length);
    buffer[faked_length] = 0;
    return static_cast<DWORD>(faked_length);
}

}  // namespace

TEST(Environment, ValueBoundaryWithTheLengthsTheSystemReports)
{
    system_call_guard calls;
    system_calls.get_environment_variable = faked_get_environment_variable;
    const struct {
        size_t length;
        bool returned;
    } cases[] = {{1, true}, {32766, true}, {32767, true}, {32768, false}, {32769, false}, {100000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        faked_length = c.length;
        wchar_t* copy = read_env_var(test_variable);
        EXPECT_EQ(copy != nullptr, c.returned);
        EXPECT_TRUE(!copy || std::wstring(copy) == std::wstring(c.length, L'v'));
    }
}

TEST(Environment, WriteReadAndRemove)
{
    env_guard guard({test_variable_wide});
    write_env_var(test_variable, L"value one");
    wchar_t* first = read_env_var(test_variable);
    wchar_t* second = read_env_var(test_variable);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(std::wstring(first), L"value one");
    EXPECT_EQ(std::wstring(second), L"value one");
    EXPECT_NE(first, second) << "each read gives a copy of its own";

    remove_env_var(test_variable);
    EXPECT_EQ(read_env_var(test_variable), nullptr);
    EXPECT_EQ(get_env(test_variable_wide), std::nullopt);
    // Removing what is not set is harmless.
    remove_env_var(test_variable);
    EXPECT_EQ(read_env_var(test_variable), nullptr);
    free(first);
    free(second);
}

TEST(Environment, NameOf39CharactersWorksAnd40Abort)
{
    const std::string name39 = "VOSKAR_" + std::string(32, 'N');
    const std::string name40 = name39 + "N";
    ASSERT_EQ(name39.size(), 39u);
    env_guard guard({from_utf8(name39).c_str()});

    write_env_var(name39.c_str(), L"long name");
    EXPECT_EQ(get_env(from_utf8(name39).c_str()), std::wstring(L"long name"));
    EXPECT_EQ(text_of(read_env_var(name39.c_str())), L"long name");
    remove_env_var(name39.c_str());
    EXPECT_EQ(get_env(from_utf8(name39).c_str()), std::nullopt);

    captured result;
    CORE_EXPECT_EXIT_CAPTURED(read_env_var(name40.c_str()), fast_fail_status, result);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    CORE_EXPECT_EXIT_CAPTURED(write_env_var(name40.c_str(), L"x"), fast_fail_status, result);
    EXPECT_EQ(result.out + result.err, "");
}

TEST(Environment, AppendAsciiAppendsWithinCapacity)
{
    wchar_t buffer[8] = L"ab";
    append_ascii("", buffer, 8);
    EXPECT_EQ(std::wstring(buffer), L"ab");
    append_ascii("12345", buffer, 8);  // 7 units and the terminator: full
    EXPECT_EQ(std::wstring(buffer), L"ab12345");

    captured result;
    CORE_EXPECT_EXIT_CAPTURED(append_ascii("x", buffer, 8), fast_fail_status, result);
    EXPECT_EQ(result.out + result.err, "");
}

TEST(WideBuffer, CapacityTakesOneUnitLessThanItHolds)
{
    wchar_t buffer[6];
    bounded_copy(buffer, 6, L"12345");
    EXPECT_EQ(std::wstring(buffer), L"12345");
    bounded_copy(buffer, 6, L"");
    EXPECT_EQ(std::wstring(buffer), L"");
    bounded_append(buffer, 6, L"12");
    bounded_append(buffer, 6, L"34");
    bounded_append_unit(buffer, 6, L'5');
    EXPECT_EQ(std::wstring(buffer), L"12345");
    EXPECT_EQ(wide_length(buffer), 5u);

    // Dropping a prefix in place: the source lies later in the same buffer.
    wchar_t path[16] = L"\\\\?\\C:\\dir";
    bounded_copy(path, 16, path + 4);
    EXPECT_EQ(std::wstring(path), L"C:\\dir");

    const struct {
        const char* name;
        void (*operation)();
    } overflows[] = {
        {"copy of n units",
         [] {
             wchar_t b[6];
             bounded_copy(b, 6, L"123456");
         }},
        {"append past the end",
         [] {
             wchar_t b[6] = L"123";
             bounded_append(b, 6, L"456");
         }},
        {"unit into a full buffer",
         [] {
             wchar_t b[6] = L"12345";
             bounded_append_unit(b, 6, L'6');
         }},
    };
    for (const auto& c : overflows) {
        SCOPED_TRACE(c.name);
        captured result;
        CORE_EXPECT_EXIT_CAPTURED(c.operation(), fast_fail_status, result);
        EXPECT_EQ(result.out + result.err, "");
    }
}
