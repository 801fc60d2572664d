// Every fatal report: its exact text, channel and exit status; the system
// text in system-error lines; the internal limit stop.
#include <stdlib.h>

#include "diagnostics/fatal.h"
#include "tests/win/core/core_test_util.h"

using core_test::captured;
using core_test::system_error_line;

TEST(Diagnostics, EveryReportHasItsTextChannelAndStatus)
{
    const struct {
        const char* name;
        void (*report)();
        DWORD status;
        std::string out;
        std::string err;
    } cases[] = {
        {"signal handler", [] { fatal_message("Error, failed to register signal handler."); }, 2,
         "Error, failed to register signal handler.\r\n", ""},
        {"header", [] { fatal_header_not_found(); }, 2, "Error, couldn't find attached data header.\r\n", ""},
        {"memory", [] { fatal_out_of_memory(); }, 2, "Error, couldn't allocate memory.\r\n", ""},
        {"decode", [] { fatal_decode_failed(); }, 2, "Error, couldn't decode attached data.\r\n", ""},
        {"entry point", [] { fatal_message("Error, DLL entry point not found."); }, 2,
         "Error, DLL entry point not found.\r\n", ""},
        {"unpack",
         [] {
             SetLastError(ERROR_DISK_FULL);
             fatal_unpack_failed();
         },
         2, "", system_error_line("Error, couldn't unpack file to target path.", ERROR_DISK_FULL)},
        {"load", [] { fatal_system_error("Error, load DLL.", ERROR_MOD_NOT_FOUND); }, 2, "",
         system_error_line("Error, load DLL.", ERROR_MOD_NOT_FOUND)},
        {"launch", [] { fatal_launch_failed(ERROR_FILE_NOT_FOUND); }, 2, "",
         system_error_line("Error, couldn't launch child", ERROR_FILE_NOT_FOUND)},
        {"open", [] { fatal_open_failed(L"C:\\Temp\\onefile_1\\sub dir\\a.txt"); }, 2, "",
         "Error, failed to open 'C:\\Temp\\onefile_1\\sub dir\\a.txt' for writing.\r\n"},
        {"template", [] { fatal_template_expansion(L"{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}"); }, fast_fail_status,
         "", "Error, couldn't runtime expand spec '{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}'.\r\n"},
        {"internal limit stop", [] { internal_limit_stop(); }, fast_fail_status, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        captured result;
        CORE_EXPECT_EXIT_CAPTURED(c.report(), c.status, result);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
}

TEST(Diagnostics, SystemTextLosesOnlyItsTrailingLineEnds)
{
    // The premise: the system's own text for this code ends in CR LF.
    char* raw = nullptr;
    const DWORD n =
        FormatMessageA(0x1300, nullptr, ERROR_FILE_NOT_FOUND, 0x409, reinterpret_cast<char*>(&raw), 0, nullptr);
    ASSERT_GT(n, 2u);
    const std::string text(raw, n);
    LocalFree(raw);
    ASSERT_EQ(text.substr(text.size() - 2), "\r\n");

    const struct {
        const char* name;
        void (*print)();
        std::string err;
    } cases[] = {
        {"system text", [] { print_system_error("Error, load DLL.", ERROR_FILE_NOT_FOUND); },
         "Error, load DLL. ([Error 2] " + text.substr(0, text.size() - 2) + ")\r\n"},
        {"no system text", [] { print_system_error("Error, load DLL.", 0x20001234); },
         "Error, load DLL. ([Error 536875572] )\r\n"},
        {"only line ends",
         [] {
             char only[] = "\r\n\r\n";
             print_system_error_text("Error, load DLL.", 5, only, 4);
         },
         "Error, load DLL. ([Error 5] )\r\n"},
        {"breaks inside stay",
         [] {
             char two_lines[] = "first\r\nsecond\r\n";
             print_system_error_text("Error, load DLL.", 5, two_lines, 15);
         },
         "Error, load DLL. ([Error 5] first\r\r\nsecond)\r\n"},
        {"code above 2^31 prints signed",
         [] {
             char none[] = "";
             print_system_error_text("Error, load DLL.", 0xC0000005, none, 0);
         },
         "Error, load DLL. ([Error -1073741819] )\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        captured result;
        CORE_EXPECT_EXIT_CAPTURED(
            {
                c.print();
                exit(0);
            },
            0, result);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
    }
}

TEST(Diagnostics, PathLineWritesQuestionMarksForWhatEightBitsCannotHold)
{
    captured result;
    CORE_EXPECT_EXIT_CAPTURED({ fatal_open_failed(L"C:\\T\\caf\u00e9\\\u4e2d\U0001F600\\z.txt"); }, 2, result);
    // One "?" per code unit; the line goes on to its end.
    EXPECT_EQ(result.err, "Error, failed to open 'C:\\T\\caf?\\???\\z.txt' for writing.\r\n");
    EXPECT_EQ(result.out, "");
}
