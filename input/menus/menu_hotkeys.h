// What the in-game hotkeys change, and the actions behind them: the master
// volume, the fast-forward lock and speed, the FPS readout switch, the
// fullscreen and scanline toggles, the disc reinsert and the on-screen
// notices they leave. Emulation thread only.
#pragma once
#include "platform/types.h"

// Master volume 0..100 (100 at start); the audio pump scales by volume / 100.
i32 menu_get_volume();
void menu_adjust_volume(i32 delta);   // clamped to 0..100

// The fast-forward lock: while on, the frame pump fast-forwards without the
// Turbo key held. Toggling shows "Fast forward: off", "...: max (locked)" or
// "...: %dx (locked)".
void menu_toggle_fast_forward();
bool menu_fast_forward_locked();
// The fast-forward speed, shared with the held Turbo key: PSX_FAST_FORWARD_SPEED
// read at the first use ("max", "MAX" or "0": -1 for unlimited; a decimal
// 2..16 as it is; anything else 4).
i32 menu_fast_forward_speed();

// The FPS readout switch (PSX_FPS_TELEMETRY at the first use: on when set,
// non-empty and not starting with '0').
void menu_toggle_fps_readout();
bool menu_fps_readout_enabled();
// The readout's measuring window and the window title it decorates; both
// start over whenever the switch changes. The frame pump fills the saved
// title before it first writes rates into the window title.
struct FpsReadoutWindow {
    u64 start_counter;
    u64 start_frame;
    char saved_title[256];
};
FpsReadoutWindow* menu_fps_readout_window();

// The fullscreen mode the Fullscreen key enters: 1 borderless, 2 exclusive
// (0 counts as 1). Set from the configuration and the display menu.
void menu_set_preferred_fullscreen_mode(i32 mode);
i32 menu_preferred_fullscreen_mode();

// The hotkey actions, each with its notice.
void menu_toggle_fullscreen();   // "Windowed", "Fullscreen" or "Fullscreen change failed"
void menu_toggle_scanlines();    // "Scanlines on" / "Scanlines off"
void menu_reinsert_disc();       // takes the disc out and puts it back: "CD reinsert"

// Every on-screen notice goes through here to the notice hook (the
// save-state subsystem's notice service unless one is installed).
typedef void (*MenuNoticeHook)(const char* text, i32 duration_ms);
void menu_notice(const char* text, i32 duration_ms);
void menu_set_notice_hook(MenuNoticeHook hook);   // null: the notice service

// Back to the state of a new run: volume 100, lock off, speed and readout
// switch unread, no saved title, borderless preferred, no settle pending.
void menu_hotkeys_reset();
