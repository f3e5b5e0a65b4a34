// Asking the host key map: does an event match an action, is an action's
// key held, and how is its key written for the player.
#include "input/mapping/host_keymap.h"

#include "input/host/input_host.h"

#include <cstring>

namespace {
// The modifier state as the three groups a binding is compared by; every
// other bit (GUI, Caps Lock, Num Lock, ...) is dropped.
i32 modifier_groups(u32 mods) {
    i32 g = 0;
    if (mods & (u32)HOST_MOD_CTRL) g |= HOST_MOD_CTRL;
    if (mods & (u32)HOST_MOD_ALT) g |= HOST_MOD_ALT;
    if (mods & (u32)HOST_MOD_SHIFT) g |= HOST_MOD_SHIFT;
    return g;
}

// The word written for a key whose name is one punctuation character.
const char* punctuation_word(char c) {
    switch (c) {
    case '"': case '\'': return "APOS";
    case '+': return "PLUS";
    case ',': case '<': return "COMMA";
    case '-': case '_': return "MINUS";
    case '.': case '>': return "DOT";
    case '/': case '?': return "SLASH";
    case ':': case ';': return "SEMI";
    case '=': return "EQUAL";
    case '[': case '{': return "LBRK";
    case '\\': case '|': return "BSLH";
    case ']': case '}': return "RBRK";
    case '`': case '~': return "GRAVE";
    default: return nullptr;
    }
}

// Appends `text` while room is left; the buffer stays terminated. Lower
// case letters become upper case and anything outside space..'Z' a '?'.
void append(char* buf, u32 size, const char* text, bool shout) {
    u32 n = (u32)std::strlen(buf);
    for (; *text && n + 1 < size; ++text) {
        char c = *text;
        if (shout) {
            if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
            if ((unsigned char)c < 0x20 || (unsigned char)c > 0x5A) c = '?';
        }
        buf[n++] = c;
    }
    buf[n] = '\0';
}
}  // namespace

bool menu_host_key_matches(u32 action, i32 keycode, i32 scancode, u32 modifiers) {
    const HostKeyEntry* e = menu_host_keymap_entry(action);
    if (!e) return false;
    const i32 groups = modifier_groups(modifiers);
    for (i32 i = 0; i < e->count; ++i) {
        const HostKeyBinding& b = e->bindings[i];
        if (modifier_groups((u32)b.modifiers) != groups) continue;
        if (b.keycode == keycode || (scancode > 0 && b.scancode == scancode)) return true;
    }
    return false;
}

bool menu_host_key_held(u32 action, const u8* keyboard_state, u32 modifiers) {
    const HostKeyEntry* e = menu_host_keymap_entry(action);
    if (!e || !keyboard_state) return false;
    const i32 groups = modifier_groups(modifiers);
    for (i32 i = 0; i < e->count; ++i) {
        const HostKeyBinding& b = e->bindings[i];
        if (b.scancode < 1 || b.scancode >= INPUT_KEY_STATE_SIZE) continue;
        if (keyboard_state[b.scancode] && modifier_groups((u32)b.modifiers) == groups) return true;
    }
    return false;
}

const char* menu_host_key_label(u32 action, char* buffer, u32 size) {
    if (!buffer || size == 0) return "";
    buffer[0] = '\0';
    const HostKeyEntry* e = menu_host_keymap_entry(action);
    if (!e) return buffer;
    if (e->count == 0) {
        if (action == HOST_ACTION_SAVE_STATE_MENU && !e->explicit_none) append(buffer, size, "F7", false);
        return buffer;
    }
    const HostKeyBinding& b = e->bindings[0];
    const i32 groups = modifier_groups((u32)b.modifiers);
    if (groups & HOST_MOD_CTRL) append(buffer, size, "Ctrl+", false);
    if (groups & HOST_MOD_ALT) append(buffer, size, "Alt+", false);
    if (groups & HOST_MOD_SHIFT) append(buffer, size, "Shift+", false);
    // A key without a name shows as "?" (not as the word for a question
    // mark, which only SDL's own one-character names turn into).
    const char* name = input_host().key_name(b.keycode);
    if (!name || !*name) name = "?";
    else if (name[1] == '\0') {
        if (const char* word = punctuation_word(name[0])) name = word;
    }
    append(buffer, size, name, true);
    return buffer;
}
