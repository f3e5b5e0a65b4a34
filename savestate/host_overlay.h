// What the in-game hotkeys use of the save-state subsystem's host side: the
// on-screen notice service, the save-state menu image's open state and
// slot, and the rewind toggle. Emulation thread only.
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

// Rewind: the key and the pad hotkey toggle it; it never opens here.
void rewind_toggle();
bool rewind_is_open();
