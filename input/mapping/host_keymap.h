// The host key map: keyboard keys (with modifiers) of the ten host actions,
// read once at start-up from the "KeyMap" section of config.ini. An action
// the file does not set gets its built-in keys; an action the file sets to
// nothing usable ("None", only unknown names) stays without keys.
//
// Keys are SDL keycodes and scancodes; modifiers are SDL's modifier bits,
// compared as three groups (Ctrl 0xC0, Alt 0x300, Shift 0x3) that must be
// exactly equal, so Caps Lock, Num Lock and the GUI keys never matter.
// Filled at start-up, then only read on the emulation thread.
#pragma once
#include "platform/types.h"

enum HostAction : u32 {
    HOST_ACTION_FULLSCREEN = 0,
    HOST_ACTION_TURBO = 1,
    HOST_ACTION_VOLUME_UP = 2,
    HOST_ACTION_VOLUME_DOWN = 3,
    HOST_ACTION_DISPLAY_PERF = 4,
    HOST_ACTION_REWIND = 5,
    HOST_ACTION_SAVE_STATE_MENU = 6,
    HOST_ACTION_SCANLINES = 7,
    HOST_ACTION_TURBO_TOGGLE = 8,
    HOST_ACTION_CAPTURE_MARK = 9,
    HOST_ACTION_COUNT = 10,
};

constexpr i32 HOST_MOD_SHIFT = 0x3;    // either Shift key
constexpr i32 HOST_MOD_CTRL = 0xC0;    // either Ctrl key
constexpr i32 HOST_MOD_ALT = 0x300;    // either Alt key
constexpr int HOST_KEY_BINDINGS = 4;   // per action

struct HostKeyBinding {
    i32 keycode;
    i32 scancode;    // 0 or less: none
    i32 modifiers;
};

struct HostKeyEntry {
    HostKeyBinding bindings[HOST_KEY_BINDINGS];
    i32 count;          // bindings in use, 0..4
    i32 explicit_none;  // config.ini named the action but gave no usable key
};

// Clears the table, reads the KeyMap section of the file at `path` (null or
// a file that does not open: nothing is read), then gives every action left
// without keys and not explicitly unbound its built-in keys. Unknown key
// names print "host_keymap: unknown key '<name>'" on standard error.
void menu_load_host_keymap(const char* path);
void menu_apply_default_host_keys();
// The action's entry; null for an action of 10 or more.
const HostKeyEntry* menu_host_keymap_entry(u32 action);

// A key event (keycode, scancode, SDL modifier state) against the action's
// keys: the modifier groups equal and the keycode, or the physical key when
// the event has a scancode, the same.
bool menu_host_key_matches(u32 action, i32 keycode, i32 scancode, u32 modifiers);
// Held test against a keyboard state (one byte per scancode, 512 entries):
// some binding's scancode is down with equal modifier groups.
bool menu_host_key_held(u32 action, const u8* keyboard_state, u32 modifiers);
// A printable label of the action's first key ("Ctrl+F", "Shift+SLASH",
// "F7") in `buffer`, upper case; "" without keys (the save-state menu's
// default "F7" unless it was explicitly unbound). Returns the buffer, or
// an empty text for a null buffer or size 0.
const char* menu_host_key_label(u32 action, char* buffer, u32 size);
// ASCII case-insensitive equality; false when either text is null.
bool menu_ascii_iequals(const char* text, const char* name);
