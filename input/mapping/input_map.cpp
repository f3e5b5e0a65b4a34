/*
 * Turns text source lists such as "a, leftx-" into button and axis sources, and keeps them in a
 * default mapping and in separate mappings keyed by device GUID. input_parse_mapping_sources
 * splits and normalises the text, then parse_one_source resolves each piece against a name table
 * and, failing that, the host layer. Built-in defaults and later settings take this same path.
 * Lookup by player slot falls back to the default mapping when the device has none of its own.
 */
#include "input/mapping/input_map.h"

#include "input/host/input_host.h"
#include "input/host/input_player.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <string_view>

namespace {
// A row sets at most one of the two bits: buttons have pad_bit, left-stick halves dpad_bit,
// right-stick halves neither.
struct PadInputRow {
    const char* name;
    u16 pad_bit;
    u16 dpad_bit;
    const char* default_source;
};

// Row order is also the entry order of every mapping, so a row number found by name indexes any
// mapping's entries directly.
const PadInputRow k_rows[INPUT_PAD_INPUT_COUNT] = {
    {"up", 0x0010, 0, "dpup"},
    {"down", 0x0040, 0, "dpdown"},
    {"left", 0x0080, 0, "dpleft"},
    {"right", 0x0020, 0, "dpright"},
    {"cross", 0x4000, 0, "a"},
    {"circle", 0x2000, 0, "b"},
    {"square", 0x8000, 0, "x"},
    {"triangle", 0x1000, 0, "y"},
    {"l1", 0x0400, 0, "leftshoulder"},
    {"r1", 0x0800, 0, "rightshoulder"},
    {"l2", 0x0100, 0, "lefttrigger"},
    {"r2", 0x0200, 0, "righttrigger"},
    {"l3", 0x0002, 0, "leftstick"},
    {"r3", 0x0004, 0, "rightstick"},
    {"start", 0x0008, 0, "start"},
    {"select", 0x0001, 0, "back"},
    // Left-stick halves press the D-pad in a digital read; the right stick
    // only ever moves stick bytes.
    {"ls_up", 0, 0x0010, "lefty-"},
    {"ls_down", 0, 0x0040, "lefty+"},
    {"ls_left", 0, 0x0080, "leftx-"},
    {"ls_right", 0, 0x0020, "leftx+"},
    {"rs_up", 0, 0, "righty-"},
    {"rs_down", 0, 0, "righty+"},
    {"rs_left", 0, 0, "rightx-"},
    {"rs_right", 0, 0, "rightx+"},
};

// How a source name turns into a source.
enum class Form {
    Fixed,      // always the listed source; a suffix is dropped
    Trigger,    // the axis, positive unless the suffix is '-'
    StickHalf,  // the axis in the suffix's direction; nothing without one
};

// `kind` counts only for Fixed names; for the other two forms the suffix decides between POS and
// NEG.
struct SourceName {
    const char* name;
    Form form;
    u32 kind;
    i32 index;
};

constexpr u32 BTN = MAPPING_SOURCE_BUTTON;
constexpr u32 POS = MAPPING_SOURCE_AXIS_POS;
constexpr u32 NEG = MAPPING_SOURCE_AXIS_NEG;

// Searched before the host is asked. Indexes are SDL's game controller button and axis numbers;
// SDL's Y axes grow downwards, so "lsup" is axis 1 negative.
const SourceName k_source_names[] = {
    {"a", Form::Fixed, BTN, 0},              {"b", Form::Fixed, BTN, 1},
    {"x", Form::Fixed, BTN, 2},              {"y", Form::Fixed, BTN, 3},
    {"back", Form::Fixed, BTN, 4},           {"view", Form::Fixed, BTN, 4},
    {"select", Form::Fixed, BTN, 4},         {"guide", Form::Fixed, BTN, 5},
    {"start", Form::Fixed, BTN, 6},          {"menu", Form::Fixed, BTN, 6},
    {"leftstick", Form::Fixed, BTN, 7},      {"rightstick", Form::Fixed, BTN, 8},
    {"leftshoulder", Form::Fixed, BTN, 9},   {"lb", Form::Fixed, BTN, 9},
    {"l1", Form::Fixed, BTN, 9},             {"rightshoulder", Form::Fixed, BTN, 10},
    {"rb", Form::Fixed, BTN, 10},            {"r1", Form::Fixed, BTN, 10},
    {"dpup", Form::Fixed, BTN, 11},          {"dpadup", Form::Fixed, BTN, 11},
    {"dpdown", Form::Fixed, BTN, 12},        {"dpaddown", Form::Fixed, BTN, 12},
    {"dpleft", Form::Fixed, BTN, 13},        {"dpadleft", Form::Fixed, BTN, 13},
    {"dpright", Form::Fixed, BTN, 14},       {"dpadright", Form::Fixed, BTN, 14},
    {"lefttrigger", Form::Trigger, POS, 4},  {"lt", Form::Trigger, POS, 4},
    {"l2", Form::Trigger, POS, 4},           {"righttrigger", Form::Trigger, POS, 5},
    {"rt", Form::Trigger, POS, 5},           {"r2", Form::Trigger, POS, 5},
    {"leftx", Form::StickHalf, POS, 0},      {"lefty", Form::StickHalf, POS, 1},
    {"rightx", Form::StickHalf, POS, 2},     {"righty", Form::StickHalf, POS, 3},
    {"lsright", Form::Fixed, POS, 0},        {"lsleft", Form::Fixed, NEG, 0},
    {"lsdown", Form::Fixed, POS, 1},         {"lsup", Form::Fixed, NEG, 1},
    {"rsright", Form::Fixed, POS, 2},        {"rsleft", Form::Fixed, NEG, 2},
    {"rsdown", Form::Fixed, POS, 3},         {"rsup", Form::Fixed, NEG, 3},
};

GamepadMapping build_default();
// Built during static initialisation. Each default source in k_rows is found in k_source_names, so
// the parser never reaches input_host() this early; a new default missing from that table would
// call it before main.
GamepadMapping s_default = build_default();
// Keyed by the exact GUID text; looked up without building a string, since
// the pads are read every frame.
std::map<std::string, GamepadMapping, std::less<>> s_devices;
// On the 0..32767 axis scale that the setter clamps to; the initial value is about a tenth of it.
int s_global_deadzone = 3277;

// One trimmed, lower-cased piece of a source list; false when it names nothing.
bool parse_one_source(const std::string& piece, MappingSource* out) {
    if (piece.empty() || piece == "none" || piece == "disabled") return false;
    std::string name = piece;
    char suffix = 0;
    // A lone "+" or "-" stays whole rather than becoming an empty name. A sign is a suffix only
    // after a letter, digit or underscore: "leftx-" splits into "leftx" and '-', while "leftx--"
    // is looked up unsplit.
    if (name.size() > 1) {
        char last = name.back();
        unsigned char before = (unsigned char)name[name.size() - 2];
        if ((last == '+' || last == '-') && (std::isalnum(before) || before == '_')) {
            suffix = last;
            name.pop_back();
        }
    }
    for (const SourceName& n : k_source_names) {
        if (name != n.name) continue;
        switch (n.form) {
        case Form::Fixed: *out = {n.kind, n.index}; return true;
        case Form::Trigger: *out = {suffix == '-' ? NEG : POS, n.index}; return true;
        case Form::StickHalf:
            // Returning here keeps a bare "leftx" from reaching the host axis lookup below, where
            // a missing suffix means positive.
            if (!suffix) return false;
            *out = {suffix == '-' ? NEG : POS, n.index};
            return true;
        }
    }
    // Names outside the table are tried as a button, then as an axis, so a name the host knows as
    // both becomes a button. A negative result means unknown.
    const InputHostOps& host = input_host();
    int button = host.pad_button_from_string(name.c_str());
    if (button >= 0) {
        *out = {BTN, button};
        return true;
    }
    int axis = host.pad_axis_from_string(name.c_str());
    if (axis >= 0) {
        *out = {suffix == '-' ? NEG : POS, axis};
        return true;
    }
    return false;
}
}  // namespace

const char* input_pad_input_name(int row) { return row >= 0 && row < INPUT_PAD_INPUT_COUNT ? k_rows[row].name : nullptr; }
// 0 comes back both for a row out of range and for a stick half, so the result alone does not tell
// them apart.
u16 input_pad_input_bit(int row) { return row >= 0 && row < INPUT_PAD_INPUT_COUNT ? k_rows[row].pad_bit : 0; }
const char* input_pad_input_default_source(int row) {
    return row >= 0 && row < INPUT_PAD_INPUT_COUNT ? k_rows[row].default_source : nullptr;
}

// The match is exact, case included: "up" gives row 0, "Up" gives -1.
int input_pad_input_row(const char* name) {
    if (!name) return -1;
    for (int i = 0; i < INPUT_PAD_INPUT_COUNT; ++i)
        if (std::strcmp(name, k_rows[i].name) == 0) return i;
    return -1;
}

GamepadMapping* input_default_mapping() { return &s_default; }

namespace {
// The table's default sources go through the same parser as the file's
// ("lefty-" becomes axis 1 negative and so on).
GamepadMapping build_default() {
    GamepadMapping m;
    for (int i = 0; i < INPUT_PAD_INPUT_COUNT; ++i) {
        MappingEntry& e = m.entries[i];
        e.name = k_rows[i].name;
        e.pad_bit = k_rows[i].pad_bit;
        e.dpad_bit = k_rows[i].dpad_bit;
        e.sources = input_parse_mapping_sources(k_rows[i].default_source);
    }
    return m;
}
}  // namespace

// The default is assigned in place, so pointers to that mapping stay valid; pointers to device
// mappings dangle once the map is cleared.
void input_mapping_reset_all() {
    s_default = build_default();
    s_devices.clear();
}

GamepadMapping* input_device_mapping(const std::string& guid) {
    auto it = s_devices.find(guid);
    return it == s_devices.end() ? nullptr : &it->second;
}

// A new device starts as a copy of the default as it stands now, and later changes to the default
// do not reach it. The map does not move its elements, so the pointer survives further insertions.
GamepadMapping* input_device_mapping_get_or_create(const std::string& guid) {
    auto it = s_devices.find(guid);
    if (it == s_devices.end()) it = s_devices.emplace(guid, s_default).first;
    return &it->second;
}

// The default comes first, then the devices in GUID text order. `fn` must not reset the mappings,
// which would destroy the element being visited.
void input_mapping_for_each(void (*fn)(GamepadMapping* mapping)) {
    fn(&s_default);
    for (auto& [guid, mapping] : s_devices) fn(&mapping);
}

// Never null. The result may be the shared default, so a change made through it can affect other
// pads too.
GamepadMapping* input_mapping_for_slot(const InputPlayerSlot* slot) {
    if (!slot || slot->device[0] == '\0') return &s_default;
    auto it = s_devices.find(std::string_view(slot->device));
    return it == s_devices.end() ? &s_default : &it->second;
}

MappingEntry* input_mapping_find(GamepadMapping* mapping, const char* name) {
    int row = input_pad_input_row(name);
    if (!mapping || row < 0) return nullptr;
    return &mapping->entries[row];
}

// The new list replaces the old one entirely, so "none" leaves the input without sources. A null
// mapping or unknown name changes nothing.
void input_mapping_set(GamepadMapping* mapping, const char* name, const std::string& sources) {
    MappingEntry* e = input_mapping_find(mapping, name);
    if (e) e->sources = input_parse_mapping_sources(sources);
}

// Order and duplicates are kept and pieces that name nothing are dropped: "A, none,leftx-" gives
// button 0, then axis 0 negative.
std::vector<MappingSource> input_parse_mapping_sources(const std::string& text) {
    std::vector<MappingSource> out;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        size_t len = comma == std::string::npos ? std::string::npos : comma - start;
        std::string piece = input_lower_case(input_trim_whitespace(text.substr(start, len)));
        MappingSource s;
        if (parse_one_source(piece, &s)) out.push_back(s);
        if (comma == std::string::npos) break;
        // After a trailing comma `start` equals the text's length, which substr accepts; the empty
        // last piece is then dropped.
        start = comma + 1;
    }
    return out;
}

std::string input_trim_whitespace(const std::string& text) {
    size_t b = 0, e = text.size();
    while (b < e && std::isspace((unsigned char)text[b])) ++b;
    while (e > b && std::isspace((unsigned char)text[e - 1])) --e;
    return text.substr(b, e - b);
}

std::string input_lower_case(std::string text) {
    // The cast matters where char is signed: a byte above 0x7F would otherwise reach tolower as a
    // negative value, which is undefined.
    for (char& c : text) c = (char)std::tolower((unsigned char)c);
    return text;
}

int input_global_deadzone() { return s_global_deadzone; }
// Out-of-range values are clamped, not refused: -5 becomes 0 and 40000 becomes 32767.
void input_set_global_deadzone(int deadzone) { s_global_deadzone = std::clamp(deadzone, 0, 32767); }
