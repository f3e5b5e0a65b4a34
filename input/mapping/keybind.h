// Keyboard (and mouse button) bindings of five keyboard players for the 24
// pad inputs, kept in keybinds.ini. Players 1 and 2 drive the player slots'
// ports; players 3 to 5 are only read and written with the file.
//
// A code is 0 (unbound), 1..511 (a scancode: the key's USB usage number) or
// 513..517 (mouse buttons 1..5: left, middle, right, two side buttons).
#pragma once
#include "platform/types.h"

#include <string>

constexpr int KEYBIND_PLAYER_COUNT = 5;
constexpr int KEYBIND_ROW_COUNT = 24;   // the pad-input order of the mapping table
constexpr i32 KEYBIND_MOUSE_FIRST = 513;
constexpr i32 KEYBIND_MOUSE_LAST = 517;

struct KeybindCodes {
    i32 primary = 0;
    i32 secondary = 0;
};

// Player p's rows are players[p - 1].
struct KeybindTable {
    KeybindCodes players[KEYBIND_PLAYER_COUNT][KEYBIND_ROW_COUNT];
};

const KeybindTable& keybind_table();

// Loads keybinds.ini from the folder `path` names (see keybind_file_path):
// writes the file when it is missing, otherwise reads it; players left
// without any primary binding get the default map.
void keybind_load(const char* path);
// The file `path` gives: a text ending in a separator is a folder; a last
// component without '.' is a folder too; otherwise the text's folder; null
// or empty: the current folder.
std::string keybind_file_path(const char* path);
// Writes the whole table to the loaded file path; silent when it cannot.
void keybind_write_file();

// Code of a key name (scancode name, "Mouse1".."Mouse5", a short alias
// list); 0 when the name means nothing.
i32 keybind_code_from_name(const char* name);
// Name written for a code: "None", "Mouse1".."Mouse5" or the key's name.
std::string keybind_name_from_code(i32 code);

// `keys` is a keyboard state of 512 bytes (scancode index, non-zero = held).
// Active-low pad word of rows 0..15 for player 1..5; -1 for another player or
// null keys. The stick rows never press a button.
int keybind_buttons_for_player(const u8* keys, int player);
// True when the row's primary or secondary binding is held.
bool keybind_input_pressed(const u8* keys, const KeybindCodes* player_rows, int row);
// Moves the stick bytes (lx, ly, rx, ry, filled by the caller) for held
// stick rows: left/up to 0, right/down to 255, the later row winning.
void keybind_sticks_for_player(const u8* keys, int player, u8 sticks[4]);
// Copies 512 bytes of keyboard state; a null source gives zeros.
void keybind_filter_key_state(const u8* src, u8* dst);
