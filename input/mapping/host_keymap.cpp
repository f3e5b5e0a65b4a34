// Reading the host key map from config.ini, and the built-in keys.
#include "input/mapping/host_keymap.h"

#include "input/host/input_host.h"

#include <cstdio>
#include <cstring>

namespace {
HostKeyEntry s_map[HOST_ACTION_COUNT];

// The config.ini key of each action, in action order.
const char* const k_action_names[HOST_ACTION_COUNT] = {
    "Fullscreen", "Turbo",     "VolumeUp",  "VolumeDown",  "DisplayPerf",
    "Rewind",     "SaveStateMenu", "Scanlines", "TurboToggle", "CaptureMark",
};

struct DefaultKey {
    u32 action;
    HostKeyBinding binding;
};
// Built-in keys: keycode, scancode, modifiers. Rewind has none.
const DefaultKey k_defaults[] = {
    {HOST_ACTION_FULLSCREEN, {13, 40, HOST_MOD_ALT}},          // Alt+Enter
    {HOST_ACTION_FULLSCREEN, {102, 9, HOST_MOD_CTRL}},         // Ctrl+F
    {HOST_ACTION_TURBO, {9, 43, 0}},                           // Tab
    {HOST_ACTION_VOLUME_UP, {0x40000057, 87, 0}},              // keypad +
    {HOST_ACTION_VOLUME_DOWN, {0x40000056, 86, 0}},            // keypad -
    {HOST_ACTION_DISPLAY_PERF, {102, 9, 0}},                   // F
    {HOST_ACTION_SAVE_STATE_MENU, {0x40000040, 64, 0}},        // F7
    {HOST_ACTION_SCANLINES, {0x4000003F, 63, 0}},              // F6
    {HOST_ACTION_TURBO_TOGGLE, {0x40000042, 66, 0}},           // F9 (the fixed F9 key takes it first)
    {HOST_ACTION_CAPTURE_MARK, {109, 16, HOST_MOD_CTRL}},      // Ctrl+M
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Trims blanks in place; returns the first kept character.
char* trim(char* s) {
    while (is_blank(*s)) ++s;
    size_t n = std::strlen(s);
    while (n > 0 && is_blank(s[n - 1])) s[--n] = '\0';
    return s;
}

// True (and `*s` moved past it) when the text starts with `prefix`,
// ignoring ASCII case.
bool take_prefix(char** s, const char* prefix) {
    size_t n = std::strlen(prefix);
    for (size_t i = 0; i < n; ++i) {
        char a = (*s)[i], b = prefix[i];
        if (a == '\0') return false;
        if (a >= 'A' && a <= 'Z') a = (char)(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = (char)(b - 'A' + 'a');
        if (a != b) return false;
    }
    *s += n;
    return true;
}

// One comma-separated key: modifier prefixes in any order, then SDL's name
// of the key. Stored while the action has room for it.
void add_token(HostKeyEntry* e, char* token) {
    char* t = trim(token);
    if (!*t || menu_ascii_iequals(t, "(unbound)") || menu_ascii_iequals(t, "None")) return;
    i32 mods = 0;
    for (;;) {
        // Repeating a prefix keeps the same group (a sum would spill into
        // the next modifier's bits).
        if (take_prefix(&t, "Shift+")) mods |= HOST_MOD_SHIFT;
        else if (take_prefix(&t, "Ctrl+")) mods |= HOST_MOD_CTRL;
        else if (take_prefix(&t, "Alt+")) mods |= HOST_MOD_ALT;
        else break;
    }
    t = trim(t);
    if (!*t) return;
    const InputHostOps& host = input_host();
    const i32 keycode = host.key_from_name(t);
    if (keycode == 0) {
        std::fprintf(stderr, "host_keymap: unknown key '%s'\n", t);
        return;
    }
    if (e->count >= HOST_KEY_BINDINGS) return;   // a fifth key is dropped
    e->bindings[e->count++] = HostKeyBinding{keycode, host.scancode_from_name(t), mods};
}

// "Action = key, key, ...": a later line for the same action replaces it.
void read_key_line(char* line) {
    char* eq = std::strchr(line, '=');
    *eq = '\0';
    const char* key = trim(line);
    for (u32 a = 0; a < HOST_ACTION_COUNT; ++a) {
        if (!menu_ascii_iequals(key, k_action_names[a])) continue;
        HostKeyEntry* e = &s_map[a];
        e->count = 0;
        e->explicit_none = 0;
        char value[256];
        std::snprintf(value, sizeof value, "%s", trim(eq + 1));
        char* rest = value;
        for (char* comma; (comma = std::strchr(rest, ',')) != nullptr; rest = comma + 1) {
            *comma = '\0';
            add_token(e, rest);
        }
        add_token(e, rest);
        if (e->count == 0) e->explicit_none = 1;
        return;
    }
}

void read_file(std::FILE* f) {
    char buf[512];   // a longer line goes on as the next one
    bool in_keymap = false;
    while (std::fgets(buf, sizeof buf, f)) {
        char* p = buf;
        while (*p == ' ' || *p == '\t') ++p;
        if (*p == '\0' || *p == '\r' || *p == '\n' || *p == '#' || *p == ';') continue;
        if (*p == '[') {
            char* name = p + 1;
            if (char* end = std::strchr(name, ']')) *end = '\0';
            in_keymap = menu_ascii_iequals(name, "KeyMap");
            continue;
        }
        if (in_keymap && std::strchr(p, '=')) read_key_line(p);
    }
}
}  // namespace

void menu_load_host_keymap(const char* path) {
    std::memset(s_map, 0, sizeof s_map);
    if (path) {
        if (std::FILE* f = std::fopen(path, "r")) {
            read_file(f);
            std::fclose(f);
        }
    }
    menu_apply_default_host_keys();
}

void menu_apply_default_host_keys() {
    bool had_keys[HOST_ACTION_COUNT];
    for (u32 a = 0; a < HOST_ACTION_COUNT; ++a) had_keys[a] = s_map[a].count != 0 || s_map[a].explicit_none != 0;
    for (const DefaultKey& d : k_defaults) {
        HostKeyEntry* e = &s_map[d.action];
        if (!had_keys[d.action] && e->count < HOST_KEY_BINDINGS) e->bindings[e->count++] = d.binding;
    }
}

const HostKeyEntry* menu_host_keymap_entry(u32 action) {
    return action < HOST_ACTION_COUNT ? &s_map[action] : nullptr;
}

bool menu_ascii_iequals(const char* text, const char* name) {
    if (!text || !name) return false;
    for (;; ++text, ++name) {
        char a = *text, b = *name;
        if (a >= 'A' && a <= 'Z') a = (char)(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = (char)(b - 'A' + 'a');
        if (a != b) return false;
        if (a == '\0') return true;
    }
}
