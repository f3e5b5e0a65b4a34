// The display aspect as the frame pump keeps it: the geometry engine's
// widescreen ratio, the field-of-view ratio and the widescreen engine's
// mode follow the configured aspect, held at 4:3 until the game has been
// entered; the software present path's SDL renderer, streaming texture and
// staging buffer are made on first use; and the present-screenshot slot
// that the present path takes requests from. Emulation thread, except the
// screenshot slot (any thread, under its lock).
#pragma once
#include "platform/types.h"

// Keeps the ratios and the widescreen mode in line with the settings;
// applies only what changed since the last call.
void host_apply_display_aspect();
// 0 when the SDL renderer (letter-boxed logical size), the streaming texture
// and the staging buffer are ready; -1 on failure (message written).
// What was made stays; a later call retries the rest.
i32 host_sw_present_prepare();

// The widescreen switch (the configured aspect is wider than 4:3).
bool host_widescreen_on();
// The renderer scale the present path lays its logical size out in (>= 1).
i32 host_present_scale();
// The logical width of the software present (the display aspect at 480
// lines times the scale).
i32 host_present_width();
void host_set_present_width(i32 width);
// The widescreen mode last applied: -1 none yet, 0 off, 1 squash, 2 native wide.
i32 host_display_last_mode();
// The next apply applies whatever it finds.
void host_display_forget_applied();

// The picture waits for the game: set by start-up when widescreen engages
// at game entry and by the first apply before the boot point; the frame
// pump clears it once the boot point is reached.
void host_display_set_wait_for_game_entry(bool waiting);
bool host_display_waits_for_game_entry();
// A boot point is configured and the guest has not reached it yet.
bool host_guest_before_boot_point();

// The present-screenshot slot: a request (a file path, at most 511
// characters) that the present path takes and reports back on.
bool host_request_screenshot(const char* path);   // false while one is pending
bool host_take_screenshot_request(char* path, i32 length);
void host_complete_screenshot(bool ok);
u32 host_screenshot_completions();
bool host_screenshot_result();

// The calls the aspect apply makes into the geometry and widescreen
// engines, through a table so tests can record them. Null entries (or a
// null table) keep the engines' own.
struct DisplayAspectOps {
    void (*gte_widescreen_aspect)(i32 w, i32 h);
    i32 (*gte_fov_ratio)(i32 num, i32 den);
    void (*ws_configure)(i32 w, i32 h, u32 sprite_anchor_addr, bool hud_squash, i32 mode);
    bool (*ws_pass_gated)();
};
void host_display_install_ops(const DisplayAspectOps* ops);
// Back to the start: nothing applied, no waiting, no pending screenshot.
void host_display_reset();
