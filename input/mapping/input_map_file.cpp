/*
 * Turns the text of input.ini into live gamepad mappings. A load resets every mapping, then feeds
 * the file line by line through a state that remembers the open section and the mapping it edits.
 * Line order therefore matters: a device section starts from whatever the default mapping holds at
 * that point. The keyboard bindings load last, whatever became of input.ini.
 */
#include "input/mapping/input_map_file.h"

#include "input/mapping/input_map.h"
#include "input/mapping/input_text_file.h"
#include "input/mapping/keybind.h"
#include "platform/atomic_file.h"

#include <algorithm>
#include <cctype>

namespace {
std::string build_default_text() {
    std::string t =
        "; Corvane input mapping. PSX buttons are active when any listed source is pressed.\n"
        "; Sources use SDL/Xbox names: a,b,x,y,back,start,leftshoulder,rightshoulder,\n"
        "; lefttrigger[/+],righttrigger[/+],leftstick,rightstick (stick clicks -> L3/R3),\n"
        "; dpup,dpdown,dpleft,dpright,leftx-/leftx+/lefty-/lefty+.\n"
        "; Axis capture may append +/\xE2\x88\x92; both forms are accepted. PSX slots are digital.\n"
        "; Optional per-device overrides: [mapping.<sdl-guid>].\n"
        "\n"
        "[controller]\n"
        "enabled = true\n"
        "device = 0\n"
        "deadzone = 3277\n"
        "\n"
        "[mapping]\n";
    // Names and sources come from the pad-input table, so the written file lists its 24 rows in
    // table order.
    for (int row = 0; row < INPUT_PAD_INPUT_COUNT; ++row)
        t += std::string(input_pad_input_name(row)) + " = " + input_pad_input_default_source(row) + "\n";
    return t;
}

// C atoi's reading (leading blanks, a sign, digits up to the first other
// character), saturating instead of overflowing.
long long decimal_prefix(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && std::isspace((unsigned char)s[i])) ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    long long v = 0;
    // The cap is applied after each digit, so v * 10 stays far inside long long however many
    // digits follow. "12ab" gives 12, and text without leading digits gives 0.
    for (; i < s.size() && std::isdigit((unsigned char)s[i]); ++i) v = std::min(v * 10 + (s[i] - '0'), 1LL << 40);
    return neg ? -v : v;
}

enum class Section { None, Controller, Mapping };

struct LoadState {
    Section section = Section::None;
    GamepadMapping* target = nullptr;   // the mapping [mapping] or [mapping.<guid>] keys change
    bool enabled = true;                // local to one load
};

void open_section(LoadState* st, const std::string& line) {
    // Drops the two brackets, so "[ Mapping ]" becomes "mapping". The lower-casing covers the GUID
    // part too, so device mappings are stored under lower-case text.
    std::string name = input_lower_case(input_trim_whitespace(line.substr(1, line.size() - 2)));
    st->target = nullptr;
    // Cleared first so that an unknown header leaves no section open and its keys are ignored
    // until the next known one.
    st->section = Section::None;
    if (name == "controller") {
        st->section = Section::Controller;
    } else if (name == "mapping") {
        st->section = Section::Mapping;
        st->target = input_default_mapping();
    } else if (name.size() > 8 && name.compare(0, 8, "mapping.") == 0) {
        // Copies the default mapping as it stands at this header.
        st->section = Section::Mapping;
        // The length test keeps out a bare "mapping.", which has exactly 8 characters and no
        // device text.
        st->target = input_device_mapping_get_or_create(name.substr(8));
    }
}

void controller_key(LoadState* st, const std::string& key, const std::string& value) {
    if (key == "deadzone") {
        // Clamped while still long long, before the narrowing to int: "99999" stores 32767 and
        // "-5" stores 0.
        input_set_global_deadzone((int)std::clamp(decimal_prefix(value), 0LL, 32767LL));
    } else if (key == "enabled") {
        // Any other word leaves the switch as it was.
        std::string v = input_lower_case(value);
        if (v == "1" || v == "on" || v == "yes" || v == "true") st->enabled = true;
        if (v == "0" || v == "no" || v == "off" || v == "false") st->enabled = false;
    }
}

void parse_line(LoadState* st, std::string line) {
    size_t cut = line.find_first_of("#;");
    // Cut before trimming and the header test, so "[mapping] ; note" still opens its section. A
    // '#' or ';' inside a value ends the value as well.
    if (cut != std::string::npos) line.erase(cut);
    line = input_trim_whitespace(line);
    if (line.empty()) return;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
        open_section(st, line);
        return;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) return;
    std::string key = input_lower_case(input_trim_whitespace(line.substr(0, eq)));
    std::string value = input_trim_whitespace(line.substr(eq + 1));
    if (st->section == Section::Controller) controller_key(st, key, value);
    if (st->section == Section::Mapping && st->target) input_mapping_set(st->target, key.c_str(), value);
}

void clear_sources(GamepadMapping* m) {
    for (MappingEntry& e : m->entries) e.sources.clear();
}

void load_file(const std::string& path) {
    std::string text;
    InputFileState state = input_read_text_file(path, &text);
    if (state == InputFileState::Missing) {
        const std::string& def = input_mapping_default_file_text();
        platform_write_file_atomic(path, def.data(), def.size(), nullptr);
        return;
    }
    if (state != InputFileState::Read) return;
    LoadState st;
    input_for_each_line(text, [&](const std::string& line) { parse_line(&st, line); });
    // Runs after the whole file is parsed, so "enabled = false" also empties mappings whose
    // sections come later. Without sources no entry can become active.
    if (!st.enabled) input_mapping_for_each(clear_sources);
}
}  // namespace

const std::string& input_mapping_default_file_text() {
    static const std::string text = build_default_text();
    return text;
}

void input_load_mapping_ini(const char* base_dir) {
    std::string dir = base_dir ? base_dir : "";
    // Must come before the file is read: parsing changes only the entries it names, so the rest
    // would otherwise keep sources from an earlier load.
    input_mapping_reset_all();
    load_file(dir + "input.ini");
    keybind_load(base_dir);
}
