// The closes of written record files on the pool threads, in this process:
// where they run, that every one has finished before the loop returns and
// before a deletion, and that each failure (open, write, close) is reported
// for its own record while closes are still pending.
#include <zstd.h>

#include <map>
#include <set>
#include <vector>

#include "launcher/cleanup/cleanup.h"
#include "launcher/launcher_state.h"
#include "launcher/unpack/close_pool.h"
#include "launcher/unpack/record_loop.h"
#include "paths/directory_creation.h"
#include "paths/wide_buffer.h"
#include "payload/payload_stream.h"
#include "tests/win/core/core_test_util.h"
#include "tests/win/support/payload_builder.h"

using namespace payload_builder;
using core_test::captured;

namespace {

// Past the records that are closed on the main thread before the pool starts.
constexpr int record_count = 60;

bytes current_input;

std::wstring record_name_of(int index)
{
    return (index % 3 == 0 ? L"" : L"d" + std::to_wstring(index % 3) + L"\\") + L"r" + std::to_wstring(index) +
           L".bin";
}

// Records from this index on are larger than a chunk: the main thread
// writes them and hands over only their closes, so it never waits for a
// buffer of the pool.
int large_from = record_count;

bytes record_data(int index)
{
    const size_t size =
        index >= large_from ? 40000 + static_cast<size_t>(index) : static_cast<size_t>(index) * 997 % 70000;
    return pattern_bytes(size, static_cast<unsigned char>(index));
}

// Sets the loop up to unpack input (a compressed record stream) into dir.
void start_records(const std::wstring& dir, const bytes& input)
{
    bounded_copy(extraction_directory, record_path_capacity, dir.c_str());
    first_record_path[0] = 0;
    forget_known_directories();
    current_input = input;
    open_payload_stream(reinterpret_cast<const unsigned char*>(current_input.data()), current_input.size());
}

void start_many_records(const std::wstring& dir)
{
    bytes stream;
    for (int i = 0; i < record_count; ++i) stream += record(record_name_of(i), record_data(i));
    start_records(dir, compress(stream + end_record()));
}

// What the fakes do: the record (by index) whose open, write or close fails.
// The pool's closes of the records just before it are held back until the
// loop reaches the failing record, so that they are surely pending when it
// fails. (The pool's few buffers bound how many small records can wait: the
// records held are those the main thread can get past.)
struct faults {
    int open = -1;
    int write = -1;
    int close = -1;
};
faults planned;
constexpr int held_before_failure = 4;
int held_from = 0;  // pool closes of records from this index on are held

SRWLOCK fake_lock = SRWLOCK_INIT;
std::map<HANDLE, int> open_records;  // handle -> record index
std::vector<DWORD> close_threads;    // the thread of each close, in order of the calls
int closes_done = 0;
HANDLE closes_may_go = nullptr;  // manual-reset: pool closes wait for it
// A failing close of an earlier record than the failing write waits until
// the pool has recorded that write's failure, and then until the main
// thread, having seen it, waits for the closes still pending, so that the
// earlier failure comes last and while the report waits. The failure is
// recorded once the pool thread that failed the write has closed that file
// and goes on to its next call; the main thread asks for the second record
// after the write's only once it is (so that it hands one over after the
// failure is known, and then sees it).
// A failing write of the main thread (a large record's) is its own report
// at once: the main thread then waits for the closes.
DWORD main_thread = 0;
DWORD failed_write_thread = 0;
bool failed_write_closed = false;
HANDLE later_failure_recorded = nullptr;  // manual-reset
bool orders_close_after_write()
{
    return planned.close >= 0 && planned.write > planned.close;
}
// Under fake_lock: a call of the pool thread that failed the write, after
// it closed that file, means the failure is recorded.
void note_call_after_failed_write()
{
    if (failed_write_closed && GetCurrentThreadId() == failed_write_thread) SetEvent(later_failure_recorded);
}
void wait_until_the_report_waits()
{
    WaitForSingleObject(later_failure_recorded, 60000);  // hang guard only
    const ULONGLONG guard = GetTickCount64() + 60000;
    while (close_pool_waiters() == 0 && GetTickCount64() < guard) SwitchToThread();
}

int index_of_path(const std::wstring& path)
{
    for (int i = 0; i < record_count; ++i) {
        if (path == std::wstring(extraction_directory) + L"\\" + record_name_of(i)) return i;
    }
    return -1;
}

// Records whose file was asked for while the loop still named an earlier
// one as its open file: one handed over with its bytes, or closed, is no
// longer the loop's to close after a fatal report.
std::vector<int> created_with_a_file_open;

HANDLE WINAPI fake_create_file(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                               DWORD disposition, DWORD flags, HANDLE template_file)
{
    // A look at a place (is a link above it?) is no record's file.
    if ((access & GENERIC_WRITE) == 0) {
        return default_system_calls.create_file(path, access, share, security, disposition, flags, template_file);
    }
    const int index = index_of_path(path);
    if (open_record_file != INVALID_HANDLE_VALUE) created_with_a_file_open.push_back(index);
    if (orders_close_after_write() && index == planned.write + 2) {
        WaitForSingleObject(later_failure_recorded, 60000);  // hang guard only
    }
    // The failing record comes after closes that are still held back.
    if ((planned.open >= 0 && index == planned.open) || (planned.write >= 0 && index == planned.write) ||
        (planned.close >= 0 && index == planned.close + 1)) {
        SetEvent(closes_may_go);
    }
    if (planned.open >= 0 && index == planned.open) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE file = default_system_calls.create_file(path, access, share, security, disposition, flags, template_file);
    AcquireSRWLockExclusive(&fake_lock);
    open_records[file] = index;
    ReleaseSRWLockExclusive(&fake_lock);
    return file;
}

BOOL WINAPI fake_write_file(HANDLE file, LPCVOID data, DWORD length, LPDWORD written, LPOVERLAPPED overlapped)
{
    AcquireSRWLockExclusive(&fake_lock);
    const int index = open_records[file];
    note_call_after_failed_write();
    if (planned.write >= 0 && index == planned.write) {
        failed_write_thread = GetCurrentThreadId();
        if (failed_write_thread == main_thread) SetEvent(later_failure_recorded);
    }
    ReleaseSRWLockExclusive(&fake_lock);
    if (planned.write >= 0 && index == planned.write) {
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    return default_system_calls.write_file(file, data, length, written, overlapped);
}

BOOL WINAPI fake_close_handle(HANDLE handle)
{
    AcquireSRWLockExclusive(&fake_lock);
    const auto found = open_records.find(handle);
    const int index = found != open_records.end() ? found->second : -2;
    // Its value may come back for a handle that is no record's.
    if (found != open_records.end()) open_records.erase(found);
    note_call_after_failed_write();
    // A look at a place (is a link above it?) closes no record's file.
    if (index == -2) {
        ReleaseSRWLockExclusive(&fake_lock);
        return default_system_calls.close_handle(handle);
    }
    ReleaseSRWLockExclusive(&fake_lock);
    if (index >= 16 && index >= held_from) WaitForSingleObject(closes_may_go, 60000);  // hang guard only
    if (index == planned.close && orders_close_after_write()) wait_until_the_report_waits();
    const BOOL closed = default_system_calls.close_handle(handle);
    AcquireSRWLockExclusive(&fake_lock);
    if (index == planned.write && GetCurrentThreadId() == failed_write_thread) failed_write_closed = true;
    close_threads.push_back(GetCurrentThreadId());
    ++closes_done;
    ReleaseSRWLockExclusive(&fake_lock);
    if (planned.close >= 0 && index == planned.close) {
        SetLastError(ERROR_NETNAME_DELETED);
        return FALSE;
    }
    return closed;
}

void install_fakes(const faults& f)
{
    planned = f;
    // The last records when nothing fails (the loop's end waits for them).
    int first_failure = record_count;
    for (const int index : {f.open, f.write, f.close >= 0 ? f.close + 1 : -1}) {
        if (index >= 0 && index < first_failure) first_failure = index;
    }
    held_from = first_failure - held_before_failure;
    open_records.clear();
    created_with_a_file_open.clear();
    close_threads.clear();
    closes_done = 0;
    closes_may_go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    main_thread = GetCurrentThreadId();
    failed_write_thread = 0;
    failed_write_closed = false;
    later_failure_recorded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    system_calls.create_file = fake_create_file;
    system_calls.write_file = fake_write_file;
    system_calls.close_handle = fake_close_handle;
}

// Lets the held-back closes go once this many threads wait for them, or once
// the loop has returned, or the handler thread has ended (when one does not
// wait, it never counts).
volatile bool loop_returned = false;
HANDLE handler_thread = nullptr;
HANDLE releaser = nullptr;
int release_waiters = 0;

DWORD WINAPI release_closes(void*)
{
    for (;;) {
        if (close_pool_waiters() >= release_waiters || loop_returned) break;
        if (handler_thread != nullptr && WaitForSingleObject(handler_thread, 0) == WAIT_OBJECT_0) break;
        SwitchToThread();
    }
    SetEvent(closes_may_go);
    return 0;
}

void release_closes_when(int waiting_threads)
{
    release_waiters = waiting_threads;
    releaser = CreateThread(nullptr, 0, release_closes, nullptr, 0, nullptr);
}

}  // namespace

// A small payload closes on the main thread and starts no thread; past the
// sixteenth record the closes go to pool threads, and every one has finished
// when the loop returns. Run in a child of its own, where no earlier test
// started the pool.
TEST(RecordCloses, PoolStartsPastTheSixteenthRecordAndIsDrainedBeforeTheLoopReturns)
{
    const std::wstring dir = core_test::shared_dir(L"out");
    SYSTEM_INFO system = {};
    GetSystemInfo(&system);
    if (system.dwNumberOfProcessors < 2) GTEST_SKIP() << "one processor: no pool";
    EXPECT_EXIT(
        {
            system_call_guard guard;
            install_fakes({});
            // The pool's closes are held until the main thread waits for
            // them; had it not waited, they would still be pending here.
            release_closes_when(1);
            start_many_records(dir);
            extract_payload(launcher_role::extracting, 0, nullptr);
            loop_returned = true;
            AcquireSRWLockExclusive(&fake_lock);
            const int done = closes_done;
            ReleaseSRWLockExclusive(&fake_lock);
            WaitForSingleObject(releaser, 60000);
            if (done != record_count) _exit(10);
            // Small records go to the pool with their bytes (from the 17th on).
            if (!created_with_a_file_open.empty() || open_record_file != INVALID_HANDLE_VALUE) _exit(16);
            for (int i = 0; i < 16; ++i) {
                if (close_threads[i] != GetCurrentThreadId()) _exit(11);
            }
            std::set<DWORD> others(close_threads.begin() + 16, close_threads.end());
            if (others.count(GetCurrentThreadId()) != 0 || others.empty()) _exit(12);
            // Each pool thread takes a held-back close and waits in it, so
            // every thread of the pool shows up: two on two processors or more.
            if (others.size() != 2) _exit(13);
            // The loop's return ended them: no thread of the pool is left.
            if (close_pool_threads() != 0) _exit(14);
            for (const DWORD id : others) {
                HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, id);
                if (thread == nullptr) continue;  // gone, handle and all
                const DWORD state = WaitForSingleObject(thread, 0);
                CloseHandle(thread);
                if (state != WAIT_OBJECT_0) _exit(15);
            }
            _exit(0);
        },
        testing::ExitedWithCode(0), "");
    for (int i = 0; i < record_count; ++i) {
        EXPECT_EQ(file_text_or_missing(dir + L"\\" + record_name_of(i)), record_data(i)) << i;
    }
}

// Thread starts the fake refuses: the one with this index (counting the
// starts tried), and how many were tried.
int refused_thread_start = -1;
int thread_starts = 0;

HANDLE WINAPI fake_create_thread(LPSECURITY_ATTRIBUTES security, SIZE_T stack, LPTHREAD_START_ROUTINE body,
                                 LPVOID parameter, DWORD flags, LPDWORD id)
{
    if (thread_starts++ == refused_thread_start) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return default_system_calls.create_thread(security, stack, body, parameter, flags, id);
}

// A pool thread that cannot start leaves the pool with the threads started
// before it, and no later start is tried; with none, every record is closed
// on the main thread. Each case in a child of its own, where no earlier test
// started the pool.
TEST(RecordCloses, APoolThreadThatCannotStartLeavesThePoolToThoseBeforeIt)
{
    SYSTEM_INFO system = {};
    GetSystemInfo(&system);
    if (system.dwNumberOfProcessors < 2) GTEST_SKIP() << "one processor: no pool";
    const struct {
        int refused;
        int tried;
        size_t pool_threads;  // that closed a record
    } cases[] = {
        {0, 1, 0},
        {1, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refused);
        const std::wstring dir = core_test::shared_dir(L"out" + std::to_wstring(c.refused));
        EXPECT_EXIT(
            {
                system_call_guard guard;
                install_fakes({});
                SetEvent(closes_may_go);  // nothing is held back
                refused_thread_start = c.refused;
                system_calls.create_thread = fake_create_thread;
                start_many_records(dir);
                extract_payload(launcher_role::extracting, 0, nullptr);
                if (thread_starts != c.tried) _exit(10);
                if (closes_done != record_count) _exit(11);
                std::set<DWORD> others(close_threads.begin(), close_threads.end());
                others.erase(GetCurrentThreadId());
                if (others.size() != c.pool_threads) _exit(12);
                _exit(0);
            },
            testing::ExitedWithCode(0), "");
        for (int i = 0; i < record_count; ++i) {
            EXPECT_EQ(file_text_or_missing(dir + L"\\" + record_name_of(i)), record_data(i)) << i;
        }
    }
}

TEST(RecordCloses, EachFailureIsReportedForItsOwnRecordWithClosesPending)
{
    const std::string write_report =
        core_test::system_error_line("Error, couldn't unpack file to target path.", ERROR_DISK_FULL);
    const std::string close_report =
        core_test::system_error_line("Error, couldn't unpack file to target path.", ERROR_NETNAME_DELETED);
    const struct {
        const char* name;
        faults f;
        int last_complete;  // every record before this one is on disk, complete
        bool open_report;   // the open report for record f.open, else the text below
        std::string err;
    } cases[] = {
        {"open fails", {40, -1, -1}, 40, true, ""},
        {"write fails", {-1, 40, -1}, 40, false, write_report},
        {"close fails", {-1, -1, 40}, 40, false, close_report},
        {"close fails, then the next open", {41, -1, 40}, 40, false, close_report},
        {"close fails, then the next write", {-1, 41, 40}, 40, false, close_report},
        {"close fails on the main thread", {-1, -1, 5}, 5, false, close_report},
        // Records 16 to 32 are small: their bytes are written on the pool.
        {"write fails on the pool", {-1, 25, -1}, 25, false, write_report},
        {"write fails on the pool, then the next open", {26, 25, -1}, 25, false, write_report},
        {"open fails with small records pending", {28, -1, -1}, 28, true, ""},
        // The earlier record's failure is the one reported, though the later
        // one was recorded first and seen by the main thread before the
        // earlier close ended (records from 25 on are large).
        {"close fails on the pool after a later write failed", {-1, 24, 23}, 23, false, close_report},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        large_from = c.f.close >= 0 && c.f.write > c.f.close ? c.f.write + 1 : record_count;
        const std::wstring dir = core_test::shared_dir(L"out");
        captured result;
        CORE_EXPECT_EXIT_CAPTURED(
            {
                install_fakes(c.f);
                start_many_records(dir);
                extract_payload(launcher_role::extracting, 0, nullptr);
            },
            2, result);
        const std::string expected_err =
            c.open_report
                ? "Error, failed to open '" + to_utf8(dir + L"\\" + record_name_of(c.f.open)) + "' for writing.\r\n"
                : c.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, expected_err);
        for (int i = 0; i < c.last_complete; ++i) {
            EXPECT_EQ(file_text_or_missing(dir + L"\\" + record_name_of(i)), record_data(i)) << i;
        }
    }
}

// A console event while closes are pending: the handler waits for every
// file handed over before it began, and only then deletes, so everything
// written goes. The event comes as the last record is created; the closes
// are held back until both the handler and the main thread (at the end of
// the loop) wait for them. A handler that did not wait would delete around
// the open files and give up before they were closed.
DWORD WINAPI handler_run(void*)
{
    console_control_handler(CTRL_C_EVENT);
    return 0;
}

HANDLE WINAPI create_file_then_event(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                     DWORD disposition, DWORD flags, HANDLE template_file)
{
    HANDLE file = fake_create_file(path, access, share, security, disposition, flags, template_file);
    if (index_of_path(path) == record_count - 1) {
        handler_thread = CreateThread(nullptr, 0, handler_run, nullptr, 0, nullptr);
        release_closes_when(2);
    }
    return file;
}

TEST(RecordCloses, ConsoleEventWithClosesPendingRemovesEverything)
{
    SYSTEM_INFO system = {};
    GetSystemInfo(&system);
    if (system.dwNumberOfProcessors < 2) GTEST_SKIP() << "one processor: no pool";
    const std::wstring root = core_test::shared_dir(L"root");
    const std::wstring dir = root + L"\\onefile_closes";
    EXPECT_EXIT(
        {
            system_call_guard guard;
            install_fakes({});
            system_calls.create_file = create_file_then_event;
            start_many_records(dir);
            extract_payload(launcher_role::extracting, 0, nullptr);
            WaitForSingleObject(handler_thread, 60000);
            WaitForSingleObject(releaser, 60000);
            _exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_FALSE(path_exists(dir)) << (path_exists(dir) ? list_tree(dir).size() : 0u);
}

// A later record that names a file whose bytes the pool is still writing
// (here by another case of its name) replaces it whole, as if the records
// had been written in turn; one that names it as a directory fails as then.
// The pool's write of the earlier file is held until the later record's
// file has been asked for, and that call returns only once the write is
// done: a creation that cut the file short at once would have the earlier
// bytes land after it.
namespace {

const std::wstring held_name = L"same.bin";
const std::wstring later_name = L"SAME.BIN";
HANDLE later_asked = nullptr;      // manual-reset
HANDLE earlier_written = nullptr;  // manual-reset
HANDLE held_file = INVALID_HANDLE_VALUE;

bool ends_with(const std::wstring& path, const std::wstring& name)
{
    return path.size() > name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0 &&
           path[path.size() - name.size() - 1] == L'\\';
}

HANDLE WINAPI create_then_hold(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                               DWORD disposition, DWORD flags, HANDLE template_file)
{
    if ((access & GENERIC_WRITE) == 0) {
        return default_system_calls.create_file(path, access, share, security, disposition, flags, template_file);
    }
    HANDLE file = default_system_calls.create_file(path, access, share, security, disposition, flags, template_file);
    const DWORD error = GetLastError();
    if (ends_with(path, held_name) && held_file == INVALID_HANDLE_VALUE) held_file = file;
    if (ends_with(path, later_name)) {
        SetEvent(later_asked);
        WaitForSingleObject(earlier_written, 60000);  // hang guard only
    }
    SetLastError(error);
    return file;
}

BOOL WINAPI write_when_asked(HANDLE file, LPCVOID data, DWORD length, LPDWORD written, LPOVERLAPPED overlapped)
{
    if (file != held_file) return default_system_calls.write_file(file, data, length, written, overlapped);
    WaitForSingleObject(later_asked, 60000);  // hang guard only
    const BOOL wrote = default_system_calls.write_file(file, data, length, written, overlapped);
    SetEvent(earlier_written);
    return wrote;
}

}  // namespace

TEST(RecordCloses, ALaterRecordNamingAFileStillBeingWrittenOnThePoolReplacesIt)
{
    const bytes earlier = pattern_bytes(20000, 7), later = pattern_bytes(5000, 9);
    bytes stream;
    for (int i = 0; i < 20; ++i) stream += record(L"f" + std::to_wstring(i) + L".bin", pattern_bytes(100, 1));
    stream += record(held_name, earlier) + record(later_name, later);
    const bytes replaced = compress(stream + end_record());
    const bytes as_directory =
        compress(stream + record(held_name + L"\\inside.txt", pattern_bytes(10, 2)) + end_record());

    const std::wstring dir = core_test::shared_dir(L"out");
    EXPECT_EXIT(
        {
            system_call_guard guard;
            later_asked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            earlier_written = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            system_calls.create_file = create_then_hold;
            system_calls.write_file = write_when_asked;
            start_records(dir, replaced);
            extract_payload(launcher_role::extracting, 0, nullptr);
            _exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(file_text_or_missing(dir + L"\\" + held_name), later);

    const std::wstring other = core_test::shared_dir(L"out-directory");
    captured result;
    CORE_EXPECT_EXIT_CAPTURED(
        {
            start_records(other, as_directory);
            extract_payload(launcher_role::extracting, 0, nullptr);
        },
        2, result);
    EXPECT_EQ(result.err, "Error, failed to open '" + to_utf8(other + L"\\" + held_name + L"\\inside.txt") +
                              "' for writing.\r\n");
    EXPECT_EQ(file_text_or_missing(other + L"\\" + held_name), later);
}
