// Console events delivered to another process the way the system delivers
// them: a thread started in that process at the console control routine,
// which calls its registered handlers (and then the default handling) with
// the event code. GenerateConsoleCtrlEvent cannot do this under Wine.
#pragma once

#include <windows.h>

// Starts the delivering thread; throws std::runtime_error when it cannot.
// Returns at once, without waiting for the handlers.
void deliver_console_event(HANDLE process, DWORD event);
