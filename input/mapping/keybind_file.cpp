// keybinds.ini: reading, writing and the default map.
#include "input/mapping/keybind.h"

#include "input/mapping/input_map.h"
#include "input/mapping/input_text_file.h"
#include "platform/atomic_file.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {
KeybindTable s_table;
std::string s_path = "keybinds.ini";

const char k_header[] =
    "# Corvane Keyboard Keybinds (keyboard -> DualShock).\n"
    "# Edit values and restart, or rebind live in the launcher's Controls page.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave an input unbound.\n"
    "# Mouse buttons also bind: Mouse1 (left), Mouse2 (middle), Mouse3 (right),\n"
    "# Mouse4/Mouse5 (side); aliases LMB, MMB, RMB.\n"
    "# Each input accepts an optional SECOND binding after a comma - both\n"
    "# assert the input:  cross = X, Mouse1\n"
    "#\n"
    "# Buttons: up/down/left/right, cross/circle/square/triangle, l1/r1/l2/r2,\n"
    "# l3/r3 (stick clicks), start/select. ls_* / rs_* are the left/right\n"
    "# analog-stick DIRECTIONS driven from the keyboard (analog pad modes).\n"
    "#\n"
    "# Every player slot defaults to the same keyboard map. Rebind per slot\n"
    "# for simultaneous multi-keyboard play (route a port to \"Keyboard\").\n"
    "\n";

// Primary codes of the default map in row order (Up, Down, Left, Right, X,
// S, Z, A, Q, W, E, R, T, Y, Return, Right Shift; the left stick on the
// arrows; the right stick unbound).
const i32 k_default_map[KEYBIND_ROW_COUNT] = {82, 81, 80, 79, 27, 22, 29, 4,  20, 26, 8, 21,
                                              23, 28, 40, 229, 82, 81, 80, 79, 0,  0,  0, 0};

// Players whose primaries are all unbound play with the default map; their
// secondaries stay as the file gave them.
void apply_default_map() {
    for (auto& rows : s_table.players) {
        bool any = false;
        for (const KeybindCodes& r : rows) any = any || r.primary != 0;
        if (any) continue;
        for (int row = 0; row < KEYBIND_ROW_COUNT; ++row) rows[row].primary = k_default_map[row];
    }
}

// "[player<N>]" selects player N (1..5); any other section selects none.
int section_player(const std::string& line) {
    size_t close = line.find(']');
    std::string name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    if (name.compare(0, 6, "player") != 0) return 0;
    // atoi's reading of the digits after "player", without its overflow.
    const char* p = name.c_str() + 6;
    while (std::isspace((unsigned char)*p)) ++p;
    long n = std::strtol(p, nullptr, 10);
    return n >= 1 && n <= KEYBIND_PLAYER_COUNT ? (int)n : 0;
}

void parse_binding(int player, const std::string& line) {
    size_t eq = line.find('=');
    if (eq == std::string::npos || player == 0) return;
    int row = input_pad_input_row(input_lower_case(input_trim_whitespace(line.substr(0, eq))).c_str());
    if (row < 0) return;
    std::string value = input_trim_whitespace(line.substr(eq + 1));
    size_t comma = value.find(',');
    KeybindCodes& codes = s_table.players[player - 1][row];
    if (comma == std::string::npos) {
        codes.primary = keybind_code_from_name(value.c_str());
        codes.secondary = 0;
    } else {
        codes.primary = keybind_code_from_name(input_trim_whitespace(value.substr(0, comma)).c_str());
        codes.secondary = keybind_code_from_name(input_trim_whitespace(value.substr(comma + 1)).c_str());
    }
}

void parse_file(const std::string& text) {
    int player = 0;
    input_for_each_line(text, [&](const std::string& raw) {
        std::string line = input_trim_whitespace(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') return;
        if (line[0] == '[')
            player = section_player(line);
        else
            parse_binding(player, line);
    });
}

std::string file_text() {
    std::string t = k_header;
    char buf[160];
    for (int p = 0; p < KEYBIND_PLAYER_COUNT; ++p) {
        t += "[player" + std::to_string(p + 1) + "]\n";
        for (int row = 0; row < KEYBIND_ROW_COUNT; ++row) {
            const KeybindCodes& c = s_table.players[p][row];
            std::string primary = keybind_name_from_code(c.primary);
            if (c.secondary != 0)
                std::snprintf(buf, sizeof buf, "%-9s = %s, %s\n", input_pad_input_name(row), primary.c_str(),
                              keybind_name_from_code(c.secondary).c_str());
            else
                std::snprintf(buf, sizeof buf, "%-9s = %s\n", input_pad_input_name(row), primary.c_str());
            t += buf;
        }
        t += "\n";
    }
    return t;
}
}  // namespace

const KeybindTable& keybind_table() { return s_table; }

std::string keybind_file_path(const char* path) {
    std::string text = path ? path : "";
    if (text.empty()) return "keybinds.ini";
    size_t sep = text.find_last_of("/\\");
    std::string dir;
    if (sep == text.size() - 1)
        dir = text;
    else if (text.find('.', sep == std::string::npos ? 0 : sep + 1) == std::string::npos)
        dir = text + "/";
    else if (sep != std::string::npos)
        dir = text.substr(0, sep + 1);
    return dir + "keybinds.ini";
}

void keybind_write_file() {
    std::string text = file_text();
    if (!platform_write_file_atomic(s_path, text.data(), text.size(), nullptr)) return;
    std::printf("[Keybinds] Wrote %s\n", s_path.c_str());
}

void keybind_load(const char* path) {
    s_table = KeybindTable{};
    s_path = keybind_file_path(path);
    std::string text;
    switch (input_read_text_file(s_path, &text)) {
    case InputFileState::Missing:
        // The new file shows the keys that play, so a player can see and
        // change them.
        apply_default_map();
        keybind_write_file();
        return;
    case InputFileState::Unreadable:
        // Left in place for the user to fix; this run plays with the defaults.
        std::fprintf(stderr, "[Keybinds] Cannot read %s; using the default keyboard map\n", s_path.c_str());
        apply_default_map();
        return;
    case InputFileState::Read:
        break;
    }
    parse_file(text);
    apply_default_map();
    std::printf("[Keybinds] Loaded %s\n", s_path.c_str());
}
