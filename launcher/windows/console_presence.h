// Whether this launcher has, or is meant to have, a console: a launcher that
// has one gets console events and makes no window of its own.
#pragma once

// True when the process is attached to a console.
bool has_console();

// True when the executable's own header says console subsystem. A console
// program started without a console was started so on purpose
// (DETACHED_PROCESS, or a platform that has none to give), which
// has_console cannot tell apart from a GUI program.
bool is_console_image();
