// keybinds.ini: the written file, reading players and bindings, key names,
// the file path and the keyboard readers.
#include "input/mapping/keybind.h"
#include "tests/input/input_fixture.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

using namespace input_test;

namespace {
// Checks the path from keybinds.ini to held buttons: a test writes an ini text or starts with
// none, calls keybind_load, then looks at the table, the console text, the file or the values the
// keyboard readers return. The table reached through keybind_table() is shared by the loader, the
// writer and the readers, so a test that depends on bindings has to load first. Rows are addressed
// by number in k_rows order and players by their 1-based number. Name lookup, path building and
// the key-state filter are tested without a load.
const std::vector<std::string> k_header = {
    "# Corvane Keyboard Keybinds (keyboard -> DualShock).",
    "# Edit values and restart, or rebind live in the launcher's Controls page.",
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,",
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,",
    "# Backspace, Escape, Backslash. Use \"None\" to leave an input unbound.",
    "# Mouse buttons also bind: Mouse1 (left), Mouse2 (middle), Mouse3 (right),",
    "# Mouse4/Mouse5 (side); aliases LMB, MMB, RMB.",
    "# Each input accepts an optional SECOND binding after a comma - both",
    "# assert the input:  cross = X, Mouse1",
    "#",
    "# Buttons: up/down/left/right, cross/circle/square/triangle, l1/r1/l2/r2,",
    "# l3/r3 (stick clicks), start/select. ls_* / rs_* are the left/right",
    "# analog-stick DIRECTIONS driven from the keyboard (analog pad modes).",
    "#",
    "# Every player slot defaults to the same keyboard map. Rebind per slot",
    "# for simultaneous multi-keyboard play (route a port to \"Keyboard\").",
    "",
};

// The position in this list is the row index used with the table: cross is 4, l1 is 8, start is
// 14, select is 15, and the stick directions run from 16 to 23. k_default_codes and the key names
// in the first test follow the same order, so a row moved here must move there too.
const char* const k_rows[] = {"up",     "down",   "left",    "right",    "cross", "circle",  "square",  "triangle",
                              "l1",     "r1",     "l2",      "r2",       "l3",    "r3",      "start",   "select",
                              "ls_up",  "ls_down", "ls_left", "ls_right", "rs_up", "rs_down", "rs_left", "rs_right"};

// Up, Down, Left, Right, X, S, Z, A, Q, W, E, R, T, Y, Return, Right Shift,
// the arrows again for the left stick, nothing for the right stick.
const i32 k_default_codes[24] = {82, 81, 80, 79, 27, 22, 29, 4, 20, 26, 8, 21, 23, 28, 40, 229, 82, 81, 80, 79, 0, 0, 0, 0};

// Compares primaries only, which lets the secondary-only test use it for a player who also has a
// second binding. The expectations don't abort, so one run lists every row that differs.
void expect_default_map(int player, const char* what) {
    for (int row = 0; row < 24; ++row)
        EXPECT_EQ(keybind_table().players[player - 1][row].primary, k_default_codes[row])
            << what << ": player " << player << " " << k_rows[row];
}

// Takes the player number as the file writes it, while the table counts from 0: primary(2, 4)
// reads players[1][4], player 2's cross. Player 0 would index in front of the array.
i32 primary(int player, int row) { return keybind_table().players[player - 1][row].primary; }
i32 secondary(int player, int row) { return keybind_table().players[player - 1][row].secondary; }

// GoogleTest allows one stdout capture at a time, so a caller must not have its own open around
// this call. Stderr is not captured here.
std::string load_capturing(const std::string& dir) {
    testing::internal::CaptureStdout();
    keybind_load(dir.c_str());
    return testing::internal::GetCapturedStdout();
}

using Keybinds = InputDir;
}  // namespace

// Runs two loads over one folder: the first finds no file, writes one and fills the table, the
// second must read the same map back from that text.
TEST_F(Keybinds, FirstStartWritesAndPlaysTheDefaultMap) {
    const std::string path = base() + "keybinds.ini";
    EXPECT_EQ(load_capturing(base()), "[Keybinds] Wrote " + path + "\n");
    // The keys of the default map, by name, for every player.
    const char* const keys[24] = {"Up", "Down", "Left", "Right", "X", "S",      "Z",           "A",
                                  "Q",  "W",    "E",    "R",     "T", "Y",      "Return",      "Right Shift",
                                  "Up", "Down", "Left", "Right", "None", "None", "None",       "None"};
    std::vector<std::string> lines = k_header;
    for (int p = 1; p <= 5; ++p) {
        lines.push_back("[player" + std::to_string(p) + "]");
        for (int row = 0; row < 24; ++row) {
            std::string name = k_rows[row];
            // Names are padded to nine columns, so "up" gets seven spaces. The longest names have
            // eight letters; one longer than nine would wrap the unsigned subtraction and ask for
            // an enormous string.
            lines.push_back(name + std::string(9 - name.size(), ' ') + " = " + keys[row]);
        }
        // Each section ends with an empty line, the last one included, so the file ends with a
        // blank line after player 5.
        lines.push_back("");
    }
    std::string text = read("keybinds.ini");
    EXPECT_EQ(text, join_lines(lines));
    // The header's own lines come to 932 bytes.
    EXPECT_EQ(join_lines(k_header).size(), 932u);
    for (int p = 1; p <= 5; ++p) expect_default_map(p, "written");

    // "Loaded" instead of "Wrote" shows that the existing file was taken as input, and the text
    // comparison below shows that reading did not rewrite it.
    EXPECT_EQ(load_capturing(base()), "[Keybinds] Loaded " + path + "\n");
    for (int p = 1; p <= 5; ++p) expect_default_map(p, "read back");
    EXPECT_EQ(read("keybinds.ini"), text);
    for (int p = 1; p <= 5; ++p)
        for (int row = 0; row < 24; ++row) EXPECT_EQ(secondary(p, row), 0);
}

// One file holds good and malformed lines side by side. A bad line costs only itself: the load
// still reports success, and the bindings around it must come through.
TEST_F(Keybinds, PlayersSectionsAndValues) {
    write("keybinds.ini",
          "# comment\n"
          "; another\n"
          "cross = Q\n"                         // before any player: skipped
          "[player2]\n"
          "  Cross =   X, Mouse1  \r\n"
          "[Player1]\n"                         // not a player section
          "circle = Z\n"
          "[player3]\n"
          "cross = X, Mouse1, Z\n"              // the secondary text is not a name
          "circle = Space # jump\n"             // the comment makes the name unusable
          "square = Space\n"
          "triangle = nosuchkey\n"
          "l1 = , Tab\n"
          "bogus = A\n"
          "square\n"
          "[player 4]\n"
          "select = rshift\n"
          "[player6]\n"
          "up = A\n"
          "[player0]\n"
          "up = A\n"
          "[player5\n"                          // no ']': still a player section
          "start = Mouse3, lmb\n");
    EXPECT_EQ(load_capturing(base()), "[Keybinds] Loaded " + base() + "keybinds.ini\n");
    // Player 2 bound only cross: no default map for it.
    EXPECT_EQ(primary(2, 4), 27);
    // The line behind this has odd spacing, a capital in the key and a carriage return at the end.
    // Mouse1 comes out as 513 only if the trailing blanks and the \r are dropped before the name
    // is looked up.
    EXPECT_EQ(secondary(2, 4), 513);
    // One primary is enough to keep the default map away from a player, so the other rows stay 0.
    // Row 5 also shows that the unrecognised [Player1] header ended player 2's section, or its
    // circle = Z would have landed here.
    for (int row = 0; row < 24; ++row) {
        if (row == 4) continue;
        EXPECT_EQ(primary(2, row), 0) << k_rows[row];
    }
    // Player 1 had nothing ([Player1] is no player section): default map.
    expect_default_map(1, "player 1");

    // The value is split at the first comma only: "X" is the primary, and "Mouse1, Z" is looked up
    // as a single name, fails and gives 0 without harming the primary.
    EXPECT_EQ(primary(3, 4), 27);
    EXPECT_EQ(secondary(3, 4), 0);
    EXPECT_EQ(primary(3, 5), 0);
    // The later bare "square" line has no '=' and must not clear the binding made earlier.
    EXPECT_EQ(primary(3, 6), 44);
    EXPECT_EQ(primary(3, 7), 0);
    // An empty first half leaves the primary at 0, yet the second half is still read, so Tab lands
    // in the secondary.
    EXPECT_EQ(primary(3, 8), 0);
    EXPECT_EQ(secondary(3, 8), 43);
    EXPECT_EQ(primary(3, 0), 0);   // not given a default map: it has primaries

    // The blank in "[player 4]" is accepted, and the alias rshift gives the same code as "Right
    // Shift".
    EXPECT_EQ(primary(4, 15), 229);
    // The [player6] and [player0] sections follow player 4's. If their up = A were credited to the
    // section before them, code 4 would show up here.
    EXPECT_EQ(primary(4, 0), 0);
    EXPECT_EQ(primary(5, 14), 515);
    EXPECT_EQ(secondary(5, 14), 513);
    EXPECT_EQ(primary(5, 0), 0);
}

// Whether a player gets the default map depends on primaries alone. Here cross has a secondary and
// no primary, so the map is filled in, giving cross 27, while the Mouse2 code 514 stays beside it.
TEST_F(Keybinds, DefaultMapKeepsSecondaries) {
    write("keybinds.ini", "[player1]\ncross = None, Mouse2\n");
    load_capturing(base());
    expect_default_map(1, "secondary only");
    EXPECT_EQ(secondary(1, 4), 514);
}

// Names are matched without regard to case and as a whole, so "Mouse12" is not read as Mouse1 with
// a tail. Mouse buttons take codes 513 to 517, above the keyboard scancodes. Unknown, empty and
// "None" names share the result 0, so a caller can't tell a typo from an unbound input.
TEST_F(Keybinds, NamesAndCodes) {
    struct Case { const char* name; i32 code; };
    const Case cases[] = {
        {"X", 27},          {"x", 27},           {"Return", 40},      {"enter", 40},      {"ENTER", 40},
        {"Right Shift", 229}, {"Left Ctrl", 224}, {"Tab", 43},        {"tab", 43},        {"space", 44},
        {"lshift", 225},    {"RShift", 229},     {"lctrl", 224},      {"rctrl", 228},     {"lalt", 226},
        {"ralt", 230},      {"Backslash", 49},   {"esc", 41},         {"Escape", 41},     {"backspace", 42},
        {"F1", 58},         {"1", 30},           {"Keypad Enter", 88}, {"None", 0},       {"none", 0},
        {"", 0},            {"nosuchkey", 0},    {"Mouse1", 513},     {"mouse5", 517},    {"Mouse6", 0},
        {"Mouse0", 0},      {"Mouse12", 0},      {"LMB", 513},        {"Mouse Left", 513}, {"mmb", 514},
        {"mouse middle", 514}, {"RMB", 515},     {"Mouse Right", 515}, {"Mouse X1", 516}, {"mouse x2", 517},
    };
    for (const Case& c : cases) EXPECT_EQ(keybind_code_from_name(c.name), c.code) << '"' << c.name << '"';
    EXPECT_EQ(keybind_code_from_name(nullptr), 0);

    struct Name { i32 code; const char* name; };
    // The way back gives one canonical name per code, so an alias is not preserved: lmb becomes
    // 513 and then "Mouse1". Codes just outside the mouse range (512 and 518), negative ones and
    // scancodes without a key name read as "None".
    const Name names[] = {{0, "None"}, {513, "Mouse1"}, {517, "Mouse5"}, {27, "X"}, {229, "Right Shift"},
                          {40, "Return"}, {1, "None"}, {512, "None"}, {518, "None"}, {-3, "None"}};
    for (const Name& n : names) EXPECT_EQ(keybind_name_from_code(n.code), n.name) << n.code;
}

TEST_F(Keybinds, WriterNamesBothBindings) {
    write("keybinds.ini", "[player1]\ncross = X, Mouse1\nselect = rshift\n[player2]\nup = W\n");
    load_capturing(base());
    // Removing the input file first makes sure that the text checked below came from the writer.
    // keybind_write_file takes no path and uses the folder of the preceding load, so the load has
    // to come before it.
    fs::remove(dir_ / "keybinds.ini");
    testing::internal::CaptureStdout();
    keybind_write_file();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Wrote " + base() + "keybinds.ini\n");
    std::string text = read("keybinds.ini");
    // Player 1 has primaries of its own, so its unbound rows are written as "None" and not as
    // default keys.
    EXPECT_NE(text.find("[player1]\nup        = None\n"), std::string::npos);
    EXPECT_NE(text.find("\ncross     = X, Mouse1\n"), std::string::npos);
    // The file said rshift; the writer goes through the code 229 and puts down the canonical name.
    EXPECT_NE(text.find("\nselect    = Right Shift\n"), std::string::npos);
    EXPECT_NE(text.find("[player2]\nup        = W\n"), std::string::npos);
    EXPECT_NE(text.find("[player3]\nup        = Up\ndown      = Down\n"), std::string::npos);   // the default map
    EXPECT_NE(text.find("\nrs_right  = None\n\n"), std::string::npos);
}

// The part after the last separator decides: with a '.' in it, it is a file name and is replaced;
// without one, it is a folder and keybinds.ini goes inside. Both '/' and '\' count as separators,
// and a dot in an earlier folder, as in /a.b/corvane, has no effect.
TEST_F(Keybinds, FilePath) {
    struct Case { const char* given; const char* path; };
    const Case cases[] = {
        {"/opt/corvane/", "/opt/corvane/keybinds.ini"},           // a folder
        {"C:\\Games\\Corvane\\", "C:\\Games\\Corvane\\keybinds.ini"},
        {"./corvane", "./corvane/keybinds.ini"},                  // no '.' in the last part: taken as a folder
        {"/opt/corvane", "/opt/corvane/keybinds.ini"},
        {"/opt.d/corvane.exe", "/opt.d/keybinds.ini"},            // a file: its folder
        {"C:\\Games\\corvane.exe", "C:\\Games\\keybinds.ini"},
        {"/a.b/corvane", "/a.b/corvane/keybinds.ini"},
        {"corvane.exe", "keybinds.ini"},                          // no separator
        {"corvane", "corvane/keybinds.ini"},
        {"", "keybinds.ini"},
        {nullptr, "keybinds.ini"},
    };
    for (const Case& c : cases) EXPECT_EQ(keybind_file_path(c.given), c.path) << (c.given ? c.given : "(null)");
}

// A keybinds.ini that exists but can't be read must not be treated like a missing one, because
// writing the defaults would destroy the user's bindings.
TEST_F(Keybinds, AFileThatCannotBeReadIsLeftAlone) {
    write("keybinds.ini", "[player1]\ncross = Q\n");
    fs::path file = dir_ / "keybinds.ini";
    fs::remove(file);
    // A directory under the file's name exists but can't be read as text, whatever rights the test
    // runs with.
    fs::create_directory(file);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    keybind_load(base().c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Keybinds] Cannot read " + file.string() + "; using the default keyboard map\n");
    EXPECT_TRUE(fs::is_directory(file));
    for (int p = 1; p <= 5; ++p) expect_default_map(p, "unreadable");

    // Root can read a file whatever its permission bits say, so this half would prove nothing
    // there.
    if (geteuid() != 0) {
        fs::remove(file);
        write("keybinds.ini", "[player1]\ncross = Q\n");
        fs::permissions(file, fs::perms::none);
        testing::internal::CaptureStderr();
        keybind_load(base().c_str());
        testing::internal::GetCapturedStderr();
        expect_default_map(1, "no read permission");
        // Read permission has to come back before the test itself can look at the file. The old
        // text shows that the defaults were used in memory only.
        fs::permissions(file, fs::perms::owner_read);
        EXPECT_EQ(read("keybinds.ini"), "[player1]\ncross = Q\n");
    }

    // A folder that cannot take the file: nothing written, nothing printed,
    // the default map all the same.
    EXPECT_EQ(load_capturing((dir_ / "missing" / "").string()), "");
    // The loader does not create the folder it was pointed at.
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
    for (int p = 1; p <= 5; ++p) expect_default_map(p, "unwritable");
}

TEST_F(Keybinds, KeyboardAndMouseReaders) {
    write("keybinds.ini",
          "[player1]\n"
          "cross = X, Mouse1\n"
          "start = Return\n"
          "ls_up = W\nls_down = S\nls_left = A\nls_right = D\n"
          "rs_up = I\nrs_down = K\nrs_left = J\nrs_right = L\n"
          "[player2]\n"
          "circle = Mouse3\n");
    load_capturing(base());
    u8 keys[INPUT_KEY_STATE_SIZE] = {};
    // Buttons are a 16-bit word in which a set bit means released, so 0xFFFF is nothing held, and
    // each press clears one bit: 0x4000 for cross, 0x2000 for circle, 0x0010 for up.
    EXPECT_EQ(keybind_buttons_for_player(keys, 1), 0xFFFF);

    keys[27] = 1;   // X
    EXPECT_EQ(keybind_buttons_for_player(keys, 1), 0xFFFF & ~0x4000);
    EXPECT_EQ(keybind_buttons_for_player(keys, 3), 0xFFFF & ~0x4000);   // default map: X is cross
    // Player 2 binds circle, so it has no default map and X means nothing to it.
    EXPECT_EQ(keybind_buttons_for_player(keys, 2), 0xFFFF);
    keys[27] = 0;
    // Bit n of s_mouse stands for Mouse(n+1): bit 0 is Mouse1 and bit 2 is Mouse3.
    s_mouse = 1u << 0;   // left button: player 1's second cross binding
    EXPECT_EQ(keybind_buttons_for_player(keys, 1), 0xFFFF & ~0x4000);
    s_mouse = 1u << 2;   // right button
    EXPECT_EQ(keybind_buttons_for_player(keys, 2), 0xFFFF & ~0x2000);
    EXPECT_EQ(keybind_buttons_for_player(keys, 1), 0xFFFF);
    s_mouse = 0;

    // Stick rows press no button; they only move stick bytes.
    for (int code : {26, 22, 4, 7, 12, 14, 13, 15}) keys[code] = 1;   // W S A D I K J L
    EXPECT_EQ(keybind_buttons_for_player(keys, 1), 0xFFFF);
    // The bytes are left x, left y, right x, right y. 0 is left or up and 255 is right or down.
    u8 sticks[4] = {0x80, 0x80, 0x80, 0x80};
    keybind_sticks_for_player(keys, 1, sticks);   // both directions held: right and down win
    EXPECT_EQ(sticks[0], 255);
    EXPECT_EQ(sticks[1], 255);
    EXPECT_EQ(sticks[2], 255);
    EXPECT_EQ(sticks[3], 255);
    std::fill(std::begin(keys), std::end(keys), 0);
    keys[4] = keys[26] = keys[13] = 1;   // A, W, J
    // Four different start values make it visible that a byte without a held direction is left as
    // the caller set it, not centred.
    u8 sticks2[4] = {0x80, 0x81, 0x82, 0x83};
    keybind_sticks_for_player(keys, 1, sticks2);
    EXPECT_EQ(sticks2[0], 0);
    EXPECT_EQ(sticks2[1], 0);
    EXPECT_EQ(sticks2[2], 0);
    EXPECT_EQ(sticks2[3], 0x83);   // not held: the caller's value stays

    // With the default map the arrows are both the D-pad and the left stick.
    std::fill(std::begin(keys), std::end(keys), 0);
    // In the default map code 82 sits in both row 0 and row 16, so one key must clear the up
    // button and also push left y to 0.
    keys[82] = 1;   // Up
    EXPECT_EQ(keybind_buttons_for_player(keys, 4), 0xFFFF & ~0x0010);
    u8 sticks3[4] = {0x80, 0x80, 0x80, 0x80};
    keybind_sticks_for_player(keys, 4, sticks3);
    EXPECT_EQ(sticks3[1], 0);
    EXPECT_EQ(sticks3[0], 0x80);

    // -1 marks a bad player number or a missing key array, and differs from 0xFFFF, which is a
    // valid reading with nothing held.
    EXPECT_EQ(keybind_buttons_for_player(keys, 0), -1);
    EXPECT_EQ(keybind_buttons_for_player(keys, 6), -1);
    EXPECT_EQ(keybind_buttons_for_player(nullptr, 1), -1);
    u8 untouched[4] = {1, 2, 3, 4};
    keybind_sticks_for_player(keys, 6, untouched);
    keybind_sticks_for_player(nullptr, 1, untouched);
    EXPECT_EQ(untouched[1], 2);
    // players[3] is player 4, whose up key is still held. Row 24 is one past the last row and must
    // answer false instead of reading beyond it.
    EXPECT_TRUE(keybind_input_pressed(keys, keybind_table().players[3], 0));
    EXPECT_FALSE(keybind_input_pressed(keys, keybind_table().players[3], 24));
    EXPECT_FALSE(keybind_input_pressed(nullptr, keybind_table().players[3], 0));
}

TEST(KeybindFilter, CopiesOrClears) {
    u8 src[INPUT_KEY_STATE_SIZE], dst[INPUT_KEY_STATE_SIZE];
    // The cast keeps the low eight bits of the index, so neighbouring bytes differ and a copy
    // shifted by one would not compare equal.
    for (int i = 0; i < INPUT_KEY_STATE_SIZE; ++i) src[i] = (u8)i;
    keybind_filter_key_state(src, dst);
    EXPECT_EQ(std::memcmp(src, dst, sizeof dst), 0);
    // dst still holds the pattern from the copy above, so zeros here can only come from clearing
    // it.
    keybind_filter_key_state(nullptr, dst);
    for (u8 b : dst) ASSERT_EQ(b, 0);
    keybind_filter_key_state(src, nullptr);   // nothing to write to: nothing happens
}
