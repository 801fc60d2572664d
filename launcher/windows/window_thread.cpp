// The window thread's loop: when each window comes and goes, and the
// messages of both.
#include "launcher/windows/window_thread.h"

#include <windows.h>

#include <atomic>

#include "launcher/windows/console_presence.h"
#include "launcher/windows/session_end.h"
#include "launcher/windows/unpack_window.h"
#include "launcher/windows/window_functions.h"
#include "payload/build_inputs.h"
#include "rules/build_value_list.h"

namespace {

constexpr ULONGLONG progress_delay_ms = 500;
constexpr DWORD repaint_interval_ms = 50;
// How often the thread looks for a desktop that another program started:
// often while an unpacking window waits for it, seldom for the session
// window alone (a session that ends sooner finds no window of the launcher's).
constexpr DWORD desktop_poll_for_unpack_ms = 100;
constexpr DWORD desktop_poll_for_session_ms = 500;
constexpr DWORD close_wait_ms = 1000;

struct thread_plan {
    bool session_window;
    bool unpack_window;
    bool splash;
};
thread_plan plan = {};

HANDLE close_request = nullptr;  // manual reset: set once, by close_unpack_window
HANDLE unpack_gone = nullptr;    // manual reset: set by the thread once no unpacking window is or will be shown
DWORD window_thread_id = 0;

// How far the unpacking window got. A window not yet being made is given up
// by close_unpack_window itself, without waiting: the thread may be loading
// user32 just then (tens of milliseconds under Wine), and a quick start must
// not wait for that.
enum unpack_stage_value : int { unpack_not_shown, unpack_being_shown, unpack_given_up };
std::atomic<int> unpack_stage{unpack_not_shown};

// What the thread's loop knows of its windows.
struct loop_state {
    ULONGLONG started_at;
    bool desktop;
    bool unpack_pending;  // not yet told to go
    bool unpack_shown;
};

void end_unpack_window(loop_state& state)
{
    if (state.unpack_shown) destroy_unpack_window();
    state.unpack_shown = false;
    state.unpack_pending = false;
    unpack_stage.store(unpack_given_up);
    SetEvent(unpack_gone);
}

// True when the window may be made: close_unpack_window has not given it up.
bool claim_unpack_window()
{
    int expected = unpack_not_shown;
    return unpack_stage.compare_exchange_strong(expected, unpack_being_shown);
}

// How long the loop may sleep before it has something to do.
DWORD next_wait(const loop_state& state)
{
    if (!state.desktop) return state.unpack_pending ? desktop_poll_for_unpack_ms : desktop_poll_for_session_ms;
    if (state.unpack_shown) return plan.splash ? INFINITE : repaint_interval_ms;
    if (state.unpack_pending) {
        const ULONGLONG waited = GetTickCount64() - state.started_at;
        return waited >= progress_delay_ms ? 0 : static_cast<DWORD>(progress_delay_ms - waited);
    }
    return INFINITE;
}

DWORD WINAPI window_thread(void*)
{
    loop_state state = {GetTickCount64(), false, plan.unpack_window, false};
    // A start that unpacks quickly, without a session window, ends here
    // having loaded nothing.
    if (!plan.session_window && !plan.splash &&
        WaitForSingleObject(close_request, static_cast<DWORD>(progress_delay_ms)) == WAIT_OBJECT_0) {
        end_unpack_window(state);
        return 0;
    }
    if (!load_window_functions()) {
        end_unpack_window(state);
        return 0;
    }
    for (;;) {
        if (!state.desktop) {
            // Under Wine the first program that needs the desktop window
            // starts Wine's desktop process itself, which then keeps that
            // program's standard handles: a caller that reads them through
            // a pipe, or a tracer that follows children, would wait for the
            // desktop to end; started by a run that ends while it is still
            // starting, it never ends. FindWindowW looks without starting
            // it. On Windows the desktop always has windows: no wait.
            state.desktop = ui.find_window(nullptr, nullptr) != nullptr;
            if (state.desktop && plan.session_window) make_session_end_window();
        }
        if (state.desktop && state.unpack_pending && !state.unpack_shown &&
            (plan.splash || GetTickCount64() - state.started_at >= progress_delay_ms)) {
            state.unpack_shown = claim_unpack_window() && show_unpack_window(plan.splash);
            if (!state.unpack_shown) end_unpack_window(state);
        }
        if (!state.unpack_pending && !plan.session_window) return 0;

        const DWORD wait_ms = next_wait(state);
        const DWORD handles = state.unpack_pending ? 1 : 0;
        const DWORD woken = ui.wait_for_messages(handles, &close_request, FALSE, wait_ms, QS_ALLINPUT);
        if (handles == 1 && woken == WAIT_OBJECT_0) {
            end_unpack_window(state);
            continue;
        }
        MSG message;
        while (ui.peek_message(&message, nullptr, 0, 0, PM_REMOVE)) {
            ui.dispatch_message(&message);
        }
        if (woken == WAIT_TIMEOUT) repaint_unpack_progress();
    }
}

}  // namespace

namespace {

void start_thread(bool session_window)
{
    if (window_thread_id != 0 || is_console_image() || has_console()) return;
    plan.session_window = session_window;
    plan.unpack_window = unpack_window != VOSKAR_UNPACK_WINDOW_NONE;
    plan.splash = unpack_window == VOSKAR_UNPACK_WINDOW_SPLASH;
    if (!plan.session_window && !plan.unpack_window) return;
    close_request = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    unpack_gone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (close_request == nullptr || unpack_gone == nullptr) return;
    // Stack size 0: the executable's own reserve, which the deletion that
    // the session's end runs here needs as much as the main thread does.
    HANDLE thread = CreateThread(nullptr, 0, window_thread, nullptr, 0, &window_thread_id);
    if (thread != nullptr) CloseHandle(thread);
}

}  // namespace

void start_window_thread()
{
    start_thread(session_end_window != 0);
}

void start_unpack_window_thread()
{
    start_thread(false);
}

void close_unpack_window()
{
    if (window_thread_id == 0 || !plan.unpack_window) return;
    SetEvent(close_request);
    int expected = unpack_not_shown;
    if (unpack_stage.compare_exchange_strong(expected, unpack_given_up)) return;
    if (GetCurrentThreadId() == window_thread_id) return;
    WaitForSingleObject(unpack_gone, close_wait_ms);
}
