// Which host gamepad buttons and axes make each PS1 pad input.
//
// The 24 pad inputs come in one fixed order, shared by input.ini's
// [mapping] keys, keybinds.ini's rows and the controllers menu. Pad bits are
// bits of the active-low PS1 pad word (a pressed input clears its bit); the
// four left-stick rows also carry the D-pad bit they press in a digital read.
// There is one default mapping and one mapping per device GUID text; all of
// it lives for the whole run on the emulation thread.
#pragma once
#include "platform/types.h"

#include <string>
#include <vector>

constexpr int INPUT_PAD_INPUT_COUNT = 24;

enum : u32 {
    MAPPING_SOURCE_BUTTON = 1,     // gamepad button `index` held
    MAPPING_SOURCE_AXIS_POS = 2,   // axis `index` above the threshold
    MAPPING_SOURCE_AXIS_NEG = 3,   // axis `index` below minus the threshold
};

struct MappingSource {
    u32 kind = 0;
    i32 index = 0;
    bool operator==(const MappingSource&) const = default;
};

struct MappingEntry {
    u16 pad_bit = 0;
    const char* name = "";
    std::vector<MappingSource> sources;   // any one active source makes the entry active
    u16 dpad_bit = 0;                     // non-zero only for the ls_ rows
};

struct GamepadMapping {
    MappingEntry entries[INPUT_PAD_INPUT_COUNT];
};

struct InputPlayerSlot;

// Row `row` (0..23) of the pad-input table: its name, pad bit, D-pad bit and
// default source text; null name outside the table.
const char* input_pad_input_name(int row);
u16 input_pad_input_bit(int row);
const char* input_pad_input_default_source(int row);
// Row of a pad-input name (exact, case-sensitive), -1 when none.
int input_pad_input_row(const char* name);

// The default mapping (rebuilt by input_mapping_reset_all).
GamepadMapping* input_default_mapping();
// Rebuilds the default mapping from the table and drops every per-device one.
void input_mapping_reset_all();
// The per-device mapping of `guid`; null when there is none.
GamepadMapping* input_device_mapping(const std::string& guid);
// The per-device mapping of `guid`, created as a copy of the default mapping
// as it stands now when missing.
GamepadMapping* input_device_mapping_get_or_create(const std::string& guid);
// Calls `fn` on every mapping, the default one first.
void input_mapping_for_each(void (*fn)(GamepadMapping* mapping));

// The slot's device mapping; the default one when the slot has no device
// text or no mapping for it.
GamepadMapping* input_mapping_for_slot(const InputPlayerSlot* slot);
MappingEntry* input_mapping_find(GamepadMapping* mapping, const char* name);
// Replaces the named entry's sources with the parsed text; unknown names
// change nothing.
void input_mapping_set(GamepadMapping* mapping, const char* name, const std::string& sources);
// The sources a comma-separated list names, in text order.
std::vector<MappingSource> input_parse_mapping_sources(const std::string& text);
// Copy of `text` without leading and trailing white space (C isspace).
std::string input_trim_whitespace(const std::string& text);
// Copy of `text` with C tolower applied to every byte.
std::string input_lower_case(std::string text);

// The axis threshold for slots without a deadzone of their own, 0..32767.
int input_global_deadzone();
void input_set_global_deadzone(int deadzone);
