// The host key map: config.ini's KeyMap section over the built-in keys,
// matching key events by modifier groups and key, the held test and the
// labels shown to the player.
#include "input/mapping/host_keymap.h"
#include "tests/input/input_fixture.h"

#include <SDL.h>
#include <cstring>

using namespace input_test;

namespace {

// SDL keycodes for keys without a character are the scancode with bit 30 set: KP_PLUS is
// 0x40000000 + 0x57, and 0x57 is the scancode 87 in the table below.
constexpr i32 KP_PLUS = 0x40000057, KP_MINUS = 0x40000056, F5 = 0x4000003E, F6 = 0x4000003F, F7 = 0x40000040,
              F9 = 0x40000042;

// A binding in comparable form, so that whole key lists can be checked with one EXPECT_EQ, order
// included.
struct Key {
    i32 keycode, scancode, modifiers;
    bool operator==(const Key& o) const {
        return keycode == o.keycode && scancode == o.scancode && modifiers == o.modifiers;
    }
};

// Used by the test library when a comparison fails. Keycode and modifiers print in hex, the
// scancode in decimal, and the stream is set back to decimal at the end.
std::ostream& operator<<(std::ostream& os, const Key& k) {
    return os << std::hex << "{0x" << k.keycode << ", " << std::dec << k.scancode << ", 0x" << std::hex << k.modifiers
              << std::dec << "}";
}

// Copies only the bindings in use. The action must be a valid one, since the entry is null from
// HOST_ACTION_COUNT on and is not checked here.
std::vector<Key> keys(u32 action) {
    const HostKeyEntry* e = menu_host_keymap_entry(action);
    std::vector<Key> out;
    for (i32 i = 0; i < e->count; ++i) out.push_back({e->bindings[i].keycode, e->bindings[i].scancode, e->bindings[i].modifiers});
    return out;
}

// A smaller size makes the function cut the label; a size above 64 would overrun buf. The result
// becomes a string before buf goes out of scope.
std::string label(u32 action, u32 size = 64) {
    char buf[64];
    return menu_host_key_label(action, buf, size);
}

// The built-in keys, action by action.
const std::vector<Key> k_defaults[HOST_ACTION_COUNT] = {
    {{13, 40, HOST_MOD_ALT}, {'f', 9, HOST_MOD_CTRL}},
    {{9, 43, 0}},
    {{KP_PLUS, 87, 0}},
    {{KP_MINUS, 86, 0}},
    {{'f', 9, 0}},
    {},
    {{F7, 64, 0}},
    {{F6, 63, 0}},
    {{F9, 66, 0}},
    {{'m', 16, HOST_MOD_CTRL}},
};

class HostKeymap : public InputDir {
  protected:
    void TearDown() override {
        // The key map is shared by the whole program. Loading null brings the built-in keys back,
        // so the next test does not inherit this one's bindings.
        menu_load_host_keymap(nullptr);
        InputDir::TearDown();
    }
    // Loads `text` as config.ini; returns what went to standard error.
    std::string load(const std::string& text) {
        write("config.ini", text);
        // The capture covers the load alone, so the returned text holds just the messages about
        // this file.
        testing::internal::CaptureStderr();
        menu_load_host_keymap((dir_ / "config.ini").string().c_str());
        return testing::internal::GetCapturedStderr();
    }
};

}  // namespace

TEST_F(HostKeymap, WithoutAFileEveryActionHasItsBuiltInKeys) {
    // No path and a missing file must give the same result. The cast gives both list items one
    // type, which the loop needs.
    for (const char* path : {(const char*)nullptr, "/nonexistent/config.ini"}) {
        menu_load_host_keymap(path);
        for (u32 a = 0; a < HOST_ACTION_COUNT; ++a) {
            EXPECT_EQ(keys(a), k_defaults[a]) << "action " << a << " path " << (path ? path : "null");
            // Clear even for the action whose built-in list is empty: having no keys is not the
            // same as being unbound by the file.
            EXPECT_EQ(menu_host_keymap_entry(a)->explicit_none, 0) << a;
        }
    }
    EXPECT_EQ(menu_host_keymap_entry(HOST_ACTION_COUNT), nullptr);
}

TEST_F(HostKeymap, OnlyTheKeyMapSectionSetsActions) {
    std::string err = load(
        "Scanlines = F1\n"                 // before any section
        "[Video]\nScanlines = F2\n"
        "[keymap]\n"                       // any letter case
        "  # a comment\n; another\n\n"
        "\tscanlines\t=  F3 \r\n"          // key names ignore case too; CR LF endings
        "Scanlines F4\n"                   // no '=': ignored
        "Nonsense = F5\n"                  // not an action: ignored without a word
        "[KeyMap ]\nTurbo = F8\n"          // a blank before ']' names another section
        "[Other]\nRewind = F10\n");
    // None of the skipped lines may cause a message, not even the unknown action name.
    EXPECT_EQ(err, "");
    EXPECT_EQ(keys(HOST_ACTION_SCANLINES), (std::vector<Key>{{SDLK_F3, 60, 0}}));
    EXPECT_EQ(keys(HOST_ACTION_TURBO), k_defaults[HOST_ACTION_TURBO]);
    EXPECT_EQ(keys(HOST_ACTION_REWIND), k_defaults[HOST_ACTION_REWIND]);
    // Naming one action in the file leaves the built-in keys of the others in place.
    EXPECT_EQ(keys(HOST_ACTION_FULLSCREEN), k_defaults[HOST_ACTION_FULLSCREEN]);
}

TEST_F(HostKeymap, ValuesListUpToFourKeysWithModifiers) {
    std::string err = load(
        "[KeyMap]\n"
        "Fullscreen = F1, ctrl+SHIFT+f5 , Alt+Ctrl+Return, Shift+/, F2\n"   // the fifth is dropped silently
        "Scanlines = F1\n"
        "[Unrelated]\n"
        "[KEYMAP]\n"
        "Scanlines = Keypad +, ,\n");                                        // a later section replaces it
    EXPECT_EQ(err, "");
    // Order in the file is kept, while the order and letter case of modifiers do not matter:
    // "ctrl+SHIFT+f5" and "Alt+Ctrl+Return" end up as plain bit sets.
    EXPECT_EQ(keys(HOST_ACTION_FULLSCREEN), (std::vector<Key>{{SDLK_F1, 58, 0},
                                                              {F5, 62, HOST_MOD_CTRL | HOST_MOD_SHIFT},
                                                              {13, 40, HOST_MOD_CTRL | HOST_MOD_ALT},
                                                              {'/', 56, HOST_MOD_SHIFT}}));
    // The '+' in "Keypad +" belongs to the key name and is not taken for a modifier separator. The
    // empty items after the commas add no binding and no message.
    EXPECT_EQ(keys(HOST_ACTION_SCANLINES), (std::vector<Key>{{KP_PLUS, 87, 0}}));
}

TEST_F(HostKeymap, ExplicitlyUnboundActionsGetNoBuiltInKeys) {
    std::string err = load(
        "[KeyMap]\n"
        "SaveStateMenu = None\n"
        "Turbo = (UNBOUND)\n"
        "VolumeUp = Bogus Key\n"
        "VolumeDown = Ctrl+Nope, F3\n"
        "DisplayPerf =\n"
        "CaptureMark = Shift+\n");
    // Only names that were given but not recognised are reported, and without their modifiers:
    // "Ctrl+Nope" is reported as 'Nope'. The empty value and the bare "Shift+" stay silent.
    EXPECT_EQ(err, "host_keymap: unknown key 'Bogus Key'\nhost_keymap: unknown key 'Nope'\n");
    // A line that yields no usable key unbinds its action, whether it says None, is empty or holds
    // only an unknown name. The built-in key does not come back.
    for (u32 a : {HOST_ACTION_SAVE_STATE_MENU, HOST_ACTION_TURBO, HOST_ACTION_VOLUME_UP, HOST_ACTION_DISPLAY_PERF,
                  HOST_ACTION_CAPTURE_MARK}) {
        EXPECT_EQ(keys(a), std::vector<Key>{}) << a;
        EXPECT_EQ(menu_host_keymap_entry(a)->explicit_none, 1) << a;
    }
    // One unknown item does not spoil the list; the F3 after it still binds.
    EXPECT_EQ(keys(HOST_ACTION_VOLUME_DOWN), (std::vector<Key>{{SDLK_F3, 60, 0}}));
    EXPECT_EQ(label(HOST_ACTION_SAVE_STATE_MENU), "");   // not the "F7" of a map never loaded
    EXPECT_FALSE(menu_host_key_matches(HOST_ACTION_SAVE_STATE_MENU, F7, 64, 0));

    // A later line for the action gives it keys again.
    load("[KeyMap]\nSaveStateMenu = None\nSaveStateMenu = F8\n");
    EXPECT_EQ(label(HOST_ACTION_SAVE_STATE_MENU), "F8");
}

TEST_F(HostKeymap, EventsMatchByModifierGroupsAndKeyOrPhysicalKey) {
    // Two actions share F5 and differ only by Shift, which shows that an extra modifier must
    // prevent a match. The other actions in the cases keep their built-in keys.
    load("[KeyMap]\nScanlines = Ctrl+F5\nRewind = Shift+Ctrl+F5\n");
    struct Case {
        const char* what;
        u32 action;
        i32 keycode, scancode;
        u32 mods;
        bool want;
    };
    // SDL reports left and right modifiers as separate bits, while a binding names only Ctrl, Alt
    // or Shift, so either side has to match. Caps Lock, Num Lock and GUI are not compared.
    const u32 LCTRL = KMOD_LCTRL, RCTRL = KMOD_RCTRL, CAPS = KMOD_CAPS, NUM = KMOD_NUM, LALT = KMOD_LALT,
              RSHIFT = KMOD_RSHIFT, GUI = KMOD_LGUI;
    const Case cases[] = {
        {"Ctrl+F, left Ctrl", HOST_ACTION_FULLSCREEN, 'f', 9, LCTRL, true},
        {"Ctrl+F, right Ctrl", HOST_ACTION_FULLSCREEN, 'f', 9, RCTRL, true},
        {"Ctrl+F with Caps Lock and Num Lock", HOST_ACTION_FULLSCREEN, 'f', 9, LCTRL | CAPS | NUM, true},
        {"Ctrl+F with GUI", HOST_ACTION_FULLSCREEN, 'f', 9, LCTRL | GUI, true},
        {"Ctrl+Alt+F", HOST_ACTION_FULLSCREEN, 'f', 9, LCTRL | LALT, false},
        {"plain F is not Ctrl+F", HOST_ACTION_FULLSCREEN, 'f', 9, 0, false},
        {"plain F", HOST_ACTION_DISPLAY_PERF, 'f', 9, CAPS, true},
        {"Ctrl+F is not plain F", HOST_ACTION_DISPLAY_PERF, 'f', 9, RCTRL, false},
        {"Alt+Enter", HOST_ACTION_FULLSCREEN, 13, 40, KMOD_RALT, true},
        {"Ctrl+F5", HOST_ACTION_SCANLINES, F5, 62, LCTRL, true},
        {"Ctrl+Shift+F5 is not Ctrl+F5", HOST_ACTION_SCANLINES, F5, 62, LCTRL | RSHIFT, false},
        {"Ctrl+Shift+F5", HOST_ACTION_REWIND, F5, 62, RCTRL | RSHIFT, true},
        {"the M key moved by the layout, same position", HOST_ACTION_CAPTURE_MARK, ';', 16, LCTRL, true},
        {"M's keycode on another position", HOST_ACTION_CAPTURE_MARK, 'm', 51, LCTRL, true},
        {"another key without a scancode", HOST_ACTION_CAPTURE_MARK, ';', 0, LCTRL, false},
        {"no action 10", HOST_ACTION_COUNT, 'f', 9, 0, false},
    };
    // Either code is enough once the modifiers agree. For Ctrl+M, ';' at scancode 16 matches by
    // position and 'm' at 51 by keycode, while ';' with scancode 0 matches by neither.
    for (const Case& c : cases)
        EXPECT_EQ(menu_host_key_matches(c.action, c.keycode, c.scancode, c.mods), c.want) << c.what;
}

TEST_F(HostKeymap, HeldTestLooksAtScancodesAndModifierGroups) {
    load("[KeyMap]\nTurbo = Tab, Ctrl+Space\n");
    // Indexed by scancode, with nonzero meaning held, like SDL's keyboard state.
    u8 state[INPUT_KEY_STATE_SIZE] = {};
    EXPECT_FALSE(menu_host_key_held(HOST_ACTION_TURBO, state, 0));
    state[43] = 1;   // Tab
    EXPECT_TRUE(menu_host_key_held(HOST_ACTION_TURBO, state, KMOD_CAPS));
    // Shift is not part of the Tab binding, so holding it ends the match, while Caps Lock above
    // makes no difference.
    EXPECT_FALSE(menu_host_key_held(HOST_ACTION_TURBO, state, KMOD_LSHIFT));
    state[43] = 0;
    state[44] = 1;   // Space
    // Space is bound only together with Ctrl, so the key alone does not count as held. Each
    // binding of the action is tested with its own modifiers.
    EXPECT_FALSE(menu_host_key_held(HOST_ACTION_TURBO, state, 0));
    EXPECT_TRUE(menu_host_key_held(HOST_ACTION_TURBO, state, KMOD_RCTRL));
    // A missing state array and an action out of range both read as not held.
    EXPECT_FALSE(menu_host_key_held(HOST_ACTION_TURBO, nullptr, KMOD_RCTRL));
    EXPECT_FALSE(menu_host_key_held(HOST_ACTION_COUNT, state, KMOD_RCTRL));
}

TEST_F(HostKeymap, LabelsNameTheFirstKeyInUpperCase) {
    load("[KeyMap]\n"
         "Rewind = Shift+/\n"
         "Fullscreen = shift+alt+ctrl+a, F1\n"
         "Scanlines = Keypad +\n"
         "CaptureMark = Ctrl+[\n");
    EXPECT_EQ(label(HOST_ACTION_REWIND), "Shift+SLASH");
    EXPECT_EQ(label(HOST_ACTION_SAVE_STATE_MENU), "F7");
    EXPECT_EQ(label(HOST_ACTION_SCANLINES), "KEYPAD +");
    // Modifiers come out as Ctrl, Alt, Shift whatever their order in the file, and the second key
    // F1 is not shown.
    EXPECT_EQ(label(HOST_ACTION_FULLSCREEN), "Ctrl+Alt+Shift+A");
    EXPECT_EQ(label(HOST_ACTION_CAPTURE_MARK), "Ctrl+LBRK");
    EXPECT_EQ(label(HOST_ACTION_DISPLAY_PERF), "F");
    // Eight bytes hold seven characters and the terminator.
    EXPECT_EQ(label(HOST_ACTION_FULLSCREEN, 8), "Ctrl+Al");   // cut to the buffer, always terminated
    EXPECT_EQ(label(HOST_ACTION_COUNT), "");
    // Without a usable buffer the result is still a valid empty string, so callers can print it
    // unchecked. With size 0 not even a terminator may be written, hence the check that 'x'
    // survives.
    EXPECT_STREQ(menu_host_key_label(HOST_ACTION_REWIND, nullptr, 16), "");
    char one[1] = {'x'};
    EXPECT_STREQ(menu_host_key_label(HOST_ACTION_REWIND, one, 0), "");
    EXPECT_EQ(one[0], 'x');
}

// Key names as SDL gives them: one punctuation character becomes a word,
// anything outside space..'Z' after upper-casing a question mark.
TEST_F(HostKeymap, LabelKeyNamesAreMadePrintable) {
    // Static, so the lambda below can read it without a capture and still convert to a plain
    // function pointer.
    static const char* s_name = "";
    InputHostOps ops = input_host_sdl();
    ops.key_name = [](i32) { return s_name; };
    input_host_install(&ops);
    // DisplayPerf is then the plain F key, so its label is the key name alone, with no modifier in
    // front.
    menu_load_host_keymap(nullptr);
    const std::pair<const char*, const char*> cases[] = {
        {"\"", "APOS"},  {"'", "APOS"},  {"+", "PLUS"},   {",", "COMMA"}, {"<", "COMMA"}, {"-", "MINUS"},
        {"_", "MINUS"},  {".", "DOT"},   {">", "DOT"},    {"/", "SLASH"}, {"?", "SLASH"}, {":", "SEMI"},
        {";", "SEMI"},   {"=", "EQUAL"}, {"[", "LBRK"},   {"{", "LBRK"},  {"\\", "BSLH"}, {"|", "BSLH"},
        {"]", "RBRK"},   {"}", "RBRK"},  {"`", "GRAVE"},  {"~", "GRAVE"}, {"x", "X"},     {"", "?"},
        {"\xC3\xA9", "??"}, {"Left [", "LEFT ?"}, {"F12", "F12"},
    };
    for (const auto& [name, want] : cases) {
        s_name = name;
        EXPECT_EQ(label(HOST_ACTION_DISPLAY_PERF), want) << "'" << name << "'";
    }
    // A null name is treated like an empty one.
    ops.key_name = [](i32) -> const char* { return nullptr; };
    input_host_install(&ops);
    EXPECT_EQ(label(HOST_ACTION_DISPLAY_PERF), "?");
}

// The whole length counts, so neither a trailing blank nor a shared beginning makes two names
// equal. A null on either side gives false instead of being read.
TEST(HostKeymapText, AsciiCaseInsensitiveEquality) {
    EXPECT_TRUE(menu_ascii_iequals("KeyMap", "keymap"));
    EXPECT_TRUE(menu_ascii_iequals("", ""));
    EXPECT_FALSE(menu_ascii_iequals("KeyMap ", "KeyMap"));
    EXPECT_FALSE(menu_ascii_iequals("Key", "KeyMap"));
    EXPECT_FALSE(menu_ascii_iequals("\xC3\xA9", "\xC3\x89"));   // only ASCII letters fold
    EXPECT_FALSE(menu_ascii_iequals("x", nullptr));
    EXPECT_FALSE(menu_ascii_iequals(nullptr, "x"));
}
