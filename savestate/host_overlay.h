// What the in-game hotkeys and the save-state menu use of the save-state
// subsystem's host side: the on-screen notice service, the save-state menu
// image with its open state and slot, and rewind. Emulation thread only.
#pragma once
#include "platform/types.h"

// An on-screen notice for `duration_ms`; nothing draws notices here.
void host_osd_show_text(const char* text, i32 duration_ms);
// Sets (null: clears) the on-screen performance readout; nothing draws it.
void host_osd_set_perf_text(const char* text);

// Opens or closes the save-state menu image with a slot, clamped to 0..11;
// returns the clamped slot.
i32 savestate_menu_set_open(bool open, i32 slot);
bool savestate_menu_is_open();
// Drops the menu image's cached drawing (after a save: the slot changed).
void savestate_menu_invalidate();
// The menu image while the menu is open: 640 x 480 pixels of 0xAARRGGBB;
// false (null pixels, 0 x 0) otherwise.
bool savestate_menu_render(const u32** pixels, i32* width, i32* height);
// The notice service's bottom overlay image; false (null, 0 x 0) when none.
bool host_osd_get_image(const u32** pixels, i32* width, i32* height);

// Rewind: the key and the pad hotkey toggle it; it never opens here.
void rewind_toggle();
bool rewind_is_open();
bool rewind_is_overlay_visible();
