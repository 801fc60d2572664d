// A fatal report in a message box, for a windowed launcher whose standard
// streams lead nowhere (started from Explorer, say): without it the program
// would just not appear.
#pragma once

// Notes that the session is ending (the launcher's session-end window calls
// it): from then on no report waits for a box. Any thread.
void note_session_ending();

// The session ends (after the launcher's clean-up): a box that is showing
// would keep the process from ending, so this ends it, with status 2. Returns
// when no box is showing. Any thread.
void end_report_box_with_session();

// Shows text in a message box titled with the executable's file name and
// returns once it is closed, when none of the report's channels leads
// anywhere: the executable is a GUI image, the process has no console, the
// standard output (on_output) and standard error (on_error) handles that got
// the report are missing or of no known kind, the window station is the
// interactive one, and the session is not ending. Returns at once otherwise,
// and when user32 or one of its calls cannot be had.
void show_report_box(const char* text, bool on_output, bool on_error);
