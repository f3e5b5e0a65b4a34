// Modal message boxes for user-facing errors and notices (SDL2).
//
// A box blocks until dismissed, and without a window manager it never can
// be: callers show one only for windowed runs, and this layer adds the
// check that a display exists at all.
#pragma once

enum MessageBoxKind { MSGBOX_INFO = 0, MSGBOX_WARNING = 1, MSGBOX_ERROR = 2 };

// True when an X11 or Wayland display is named and SDL is not told to run
// without one.
bool platform_display_available();
// Shows the box when a display is available; returns false when none was shown.
bool platform_message_box(MessageBoxKind kind, const char* title, const char* text);
