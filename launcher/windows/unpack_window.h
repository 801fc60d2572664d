// The window a windowed build shows while it unpacks: the product name, the
// executable's icon and a progress bar by bytes written, or, with --splash,
// the build's picture. It lives on the window thread (window_thread.h),
// which decides when it shows and when it goes.
#pragma once

// Window thread, with ui loaded and the desktop running. Makes and shows the
// progress window, or with splash the picture alone, centred, without
// activating it. False when it cannot be made (nothing is shown then).
bool show_unpack_window(bool splash);

// Window thread. Has the progress bar drawn anew from unpacked_bytes; does
// nothing for a splash or when no window shows.
void repaint_unpack_progress();

// Window thread. Takes the window away; does nothing when none shows.
void destroy_unpack_window();
