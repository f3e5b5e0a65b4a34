/*
 * Works out which pad inputs a player's keyboard and mouse buttons hold, and translates binding
 * codes to and from names. Both player queries fetch that player's rows from the shared binding
 * table and put them through one held test. Scancodes are looked up in the caller's key array,
 * while mouse buttons are asked of the input host at that moment.
 */
#include "input/mapping/keybind.h"

#include "input/host/input_host.h"
#include "input/mapping/input_map.h"

#include <cstring>

namespace {
// Names must be lower case here, because the lookup lowers only the text it is given.
struct Alias {
    const char* name;
    i32 code;
};

// Names SDL does not know that the file accepts (compared lower-cased).
const Alias k_aliases[] = {
    {"enter", 40},       {"return", 40},        {"tab", 43},          {"space", 44},
    {"lshift", 225},     {"rshift", 229},       {"lctrl", 224},       {"rctrl", 228},
    {"lalt", 226},       {"ralt", 230},         {"backslash", 49},    {"esc", 41},
    {"escape", 41},      {"backspace", 42},     {"none", 0},          {"lmb", 513},
    {"mouse left", 513}, {"mmb", 514},          {"mouse middle", 514}, {"rmb", 515},
    {"mouse right", 515}, {"mouse x1", 516},    {"mouse x2", 517},
};

// Code 0 fails both range tests, so an unbound binding never counts as held. Mouse codes count
// bits from 0: 515 tests bit 2.
bool code_held(const u8* keys, i32 code) {
    if (code >= 1 && code < INPUT_KEY_STATE_SIZE) return keys[code] != 0;
    if (code >= KEYBIND_MOUSE_FIRST && code <= KEYBIND_MOUSE_LAST)
        return (input_host().mouse_buttons() >> (code - KEYBIND_MOUSE_FIRST)) & 1u;
    return false;
}

// Player 1..5's rows, null otherwise.
const KeybindCodes* player_rows(int player) {
    if (player < 1 || player > KEYBIND_PLAYER_COUNT) return nullptr;
    return keybind_table().players[player - 1];
}
}  // namespace

i32 keybind_code_from_name(const char* name) {
    if (!name || !*name) return 0;
    int code = input_host().scancode_from_name(name);
    if (code > 0 && code < INPUT_KEY_STATE_SIZE) return code;
    // Reached only when the host knows no usable scancode, so its own key names win over the
    // aliases.
    std::string low = input_lower_case(name);
    for (const Alias& a : k_aliases)
        if (low == a.name) return a.code;
    // The exact length rejects "mouse10", while "mouse3" gives 513 + 2 = 515.
    if (low.size() == 6 && low.compare(0, 5, "mouse") == 0 && low[5] >= '1' && low[5] <= '5')
        return KEYBIND_MOUSE_FIRST + (low[5] - '1');
    return 0;
}

std::string keybind_name_from_code(i32 code) {
    if (code == 0) return "None";
    // 514 becomes "Mouse2", which the name lookup turns back into 514.
    if (code >= KEYBIND_MOUSE_FIRST && code <= KEYBIND_MOUSE_LAST) return "Mouse" + std::to_string(code - 512);
    const char* name = input_host().scancode_name(code);
    return name && *name ? name : "None";
}

bool keybind_input_pressed(const u8* keys, const KeybindCodes* rows, int row) {
    if (!keys || !rows || row < 0 || row >= KEYBIND_ROW_COUNT) return false;
    return code_held(keys, rows[row].primary) || code_held(keys, rows[row].secondary);
}

int keybind_buttons_for_player(const u8* keys, int player) {
    const KeybindCodes* rows = player_rows(player);
    if (!keys || !rows) return -1;
    // Starts with everything released, and each held row clears its bit. A valid result lies in
    // 0..0xFFFF, so it cannot be mistaken for the -1 above.
    u16 word = 0xFFFF;
    for (int row = 0; row < 16; ++row)
        if (keybind_input_pressed(keys, rows, row)) word &= (u16)~input_pad_input_bit(row);
    return word;
}

void keybind_sticks_for_player(const u8* keys, int player, u8 sticks[4]) {
    const KeybindCodes* rows = player_rows(player);
    if (!keys || !rows || !sticks) return;
    // Rows 16..23: ls_up, ls_down, ls_left, ls_right, then the rs_ rows.
    for (int stick = 0; stick < 2; ++stick) {
        // Rows 16 and 20 start the left and right stick, which own bytes 0-1 and 2-3. Bytes
        // without a held row keep the caller's value.
        int base = 16 + stick * 4;
        u8* x = &sticks[stick * 2];
        u8* y = &sticks[stick * 2 + 1];
        if (keybind_input_pressed(keys, rows, base + 2)) *x = 0;
        if (keybind_input_pressed(keys, rows, base + 3)) *x = 255;
        if (keybind_input_pressed(keys, rows, base + 0)) *y = 0;
        if (keybind_input_pressed(keys, rows, base + 1)) *y = 255;
    }
}

// Both buffers need the full INPUT_KEY_STATE_SIZE bytes and must not overlap, as memcpy requires.
void keybind_filter_key_state(const u8* src, u8* dst) {
    if (!dst) return;
    if (src)
        std::memcpy(dst, src, INPUT_KEY_STATE_SIZE);
    else
        std::memset(dst, 0, INPUT_KEY_STATE_SIZE);
}
