// Gamepad readers: the pad word through a mapping, stick bytes and trigger
// bytes.
#include "input/host/gamepad_sdl.h"
#include "input/host/input_gamepad.h"
#include "input/mapping/input_map.h"
#include "input/host/input_player.h"

#include <algorithm>
#include <cmath>

const StickEntries INPUT_LEFT_STICK = {"ls_up", "ls_down", "ls_left", "ls_right"};
const StickEntries INPUT_RIGHT_STICK = {"rs_up", "rs_down", "rs_left", "rs_right"};

namespace {
// The far positive end of an SDL axis, whose values run from -32768 to 32767.
constexpr i32 k_axis_max = 32767;
// SDL numbers the two triggers after the four stick axes 0 to 3.
constexpr int k_left_trigger_axis = 4, k_right_trigger_axis = 5;

int s_anti_deadzone = 0;

// Zero does not mean "no deadzone": a threshold of 0 or less falls back to the global one.
int effective_threshold(int threshold) { return threshold > 0 ? threshold : input_global_deadzone(); }

bool source_active(SDL_GameController* pad, const MappingSource& s, int threshold) {
    switch (s.kind) {
    case MAPPING_SOURCE_BUTTON: return gamepad_button(pad, s.index);
    // The comparison is strict, so an axis resting exactly on the threshold does not count as
    // pressed.
    case MAPPING_SOURCE_AXIS_POS: return gamepad_axis(pad, s.index) > threshold;
    case MAPPING_SOURCE_AXIS_NEG: return gamepad_axis(pad, s.index) < -threshold;
    default: return false;
    }
}

bool is_stick_axis(const MappingSource& s) {
    // Axes 4 and 5, the triggers, are left out on purpose: they must go on working as buttons when
    // the sticks are reported as bytes.
    return (s.kind == MAPPING_SOURCE_AXIS_POS || s.kind == MAPPING_SOURCE_AXIS_NEG) && s.index >= 0 && s.index <= 3;
}

bool ignored_button(const MappingSource& s, u32 ignore_mask) {
    // The index range is checked before the shift, because shifting a 32-bit mask by 32 or more,
    // or by a negative count, is undefined.
    return s.kind == MAPPING_SOURCE_BUTTON && s.index >= 0 && s.index <= 31 && ((ignore_mask >> s.index) & 1u);
}

bool entry_active(SDL_GameController* pad, const MappingEntry& e, int threshold) {
    for (const MappingSource& s : e.sources)
        if (source_active(pad, s, threshold)) return true;
    return false;
}

const MappingEntry* find(const GamepadMapping* mapping, const char* name) {
    // The lookup wants a non-const mapping; the cast is sound only while callers here just read
    // the entry they get.
    return input_mapping_find(const_cast<GamepadMapping*>(mapping), name);
}

bool is_only(const MappingEntry* e, u32 kind, int axis) {
    // A second source on the same entry makes this false, and one such direction is enough to send
    // the whole stick down the digital path.
    return e && e->sources.size() == 1 && e->sources[0] == MappingSource{kind, axis};
}

u8 axis_byte(double v) {
    // The clamp keeps the sum below within 0..65535. Centre 0 gives 32768 >> 8 = 0x80, 32767 gives
    // 255 and -32768 gives 0.
    double r = std::clamp(std::round(v), -32768.0, 32767.0);   // halves away from zero
    return (u8)(((i32)r + 32768) >> 8);
}

// One stick of a gamepad slot: shaped when it has its own axes, else read
// as directions.
void slot_stick(const InputPlayerSlot* slot, const StickEntries& stick, int x_axis, int y_axis, u8* x, u8* y) {
    const GamepadMapping* mapping = input_mapping_for_slot(slot);
    if (!input_mapping_stick_is_native(mapping, stick, x_axis, y_axis)) {
        input_mapping_stick_digital(mapping, slot, stick, x, y);
        return;
    }
    input_shape_stick(gamepad_axis(slot->gamepad, x_axis), gamepad_axis(slot->gamepad, y_axis),
                      effective_threshold(slot->deadzone), s_anti_deadzone, x, y);
}

u8 trigger_byte(i32 v) {
    if (v <= 0) return 0;
    if (v >= k_axis_max) return 255;
    // Adding 16383, half the divisor, rounds to the nearest step: 64 still gives 0, while 65 gives
    // 32958 / 32767 = 1.
    return (u8)((v * 255 + 16383) / k_axis_max);
}
}  // namespace

u16 input_gamepad_buttons(const GamepadMapping* mapping, SDL_GameController* pad, bool analog, int threshold,
                          u32 ignore_mask) {
    // The word is active low, so all bits set means nothing is pressed.
    if (!pad || !mapping) return 0xFFFF;
    const int t = effective_threshold(threshold);
    u16 word = 0xFFFF;
    for (const MappingEntry& e : mapping->entries) {
        bool active = false;
        for (const MappingSource& s : e.sources) {
            if (analog && is_stick_axis(s)) continue;   // the sticks are reported as stick bytes
            // Only this source is skipped; another source of the same entry can still press the
            // button.
            if (ignored_button(s, ignore_mask)) continue;
            if (source_active(pad, s, t)) {
                active = true;
                break;
            }
        }
        if (!active) continue;
        // Bits are only ever cleared, so entries sharing a pad bit combine and their order does
        // not matter.
        word &= (u16)~e.pad_bit;
        if (!analog) word &= (u16)~e.dpad_bit;   // digital: the left stick presses the D-pad
    }
    return word;
}

bool input_mapping_stick_is_native(const GamepadMapping* mapping, const StickEntries& stick, int x_axis, int y_axis) {
    // SDL's y axis grows downwards, which is why up must be the negative half and down the
    // positive one. A swapped or inverted stick fails this test and is read as four directions.
    return is_only(find(mapping, stick.up), MAPPING_SOURCE_AXIS_NEG, y_axis) &&
           is_only(find(mapping, stick.down), MAPPING_SOURCE_AXIS_POS, y_axis) &&
           is_only(find(mapping, stick.left), MAPPING_SOURCE_AXIS_NEG, x_axis) &&
           is_only(find(mapping, stick.right), MAPPING_SOURCE_AXIS_POS, x_axis);
}

void input_mapping_stick_digital(const GamepadMapping* mapping, const InputPlayerSlot* slot, const StickEntries& stick,
                                 u8* x, u8* y) {
    *x = *y = 0x80;
    if (!slot || !slot->gamepad) return;
    const int t = effective_threshold(slot->deadzone);
    auto held = [&](const char* name) {
        const MappingEntry* e = find(mapping, name);
        return e && entry_active(slot->gamepad, *e, t);
    };
    // Later tests overwrite earlier ones, so right beats left and down beats up when both are
    // held.
    if (held(stick.left)) *x = 0;
    if (held(stick.right)) *x = 255;
    if (held(stick.up)) *y = 0;
    if (held(stick.down)) *y = 255;
}

// Works on the stick's distance from centre rather than on each axis, so the direction is kept.
// With deadzone 8000 and floor 0, x = 20000 and y = 0 give t = 12000 / 24767, x becomes about
// 15876 and the byte is 190.
void input_shape_stick(i32 x, i32 y, int deadzone, int floor, u8* out_x, u8* out_y) {
    *out_x = *out_y = 0x80;
    const double lift = std::clamp(floor, 0, k_axis_max);
    // Leaves before the division by k_axis_max - d, which would be zero here.
    if (deadzone >= k_axis_max) return;
    const double d = std::max(deadzone, 0);
    const double r = std::sqrt((double)x * x + (double)y * y);
    if (r <= d || r == 0.0) return;
    // A diagonal can be longer than k_axis_max, so its length is capped for t while the scale
    // below still divides by the true r. Both axes at 32767 thus come out near 23170 each, byte
    // 218.
    const double t = std::clamp((std::min(r, (double)k_axis_max) - d) / (k_axis_max - d), 0.0, 1.0);
    // Output starts at lift just outside the deadzone and reaches full throw at t = 1, so a floor
    // skips the small values a game might ignore.
    const double scale = (lift + (k_axis_max - lift) * t) / r;
    *out_x = axis_byte(x * scale);
    *out_y = axis_byte(y * scale);
}

void input_gamepad_sticks(const InputPlayerSlot* slot, u8 sticks[4]) {
    sticks[0] = sticks[1] = sticks[2] = sticks[3] = 0x80;
    if (!slot || !slot->gamepad) return;
    // Byte order is left x, left y, right x, right y.
    slot_stick(slot, INPUT_LEFT_STICK, 0, 1, &sticks[0], &sticks[1]);
    slot_stick(slot, INPUT_RIGHT_STICK, 2, 3, &sticks[2], &sticks[3]);
}

void input_read_triggers(int slot_index, u8* flags, u8* left, u8* right) {
    *flags = *left = *right = 0;
    const InputPlayerSlot* slot = input_player_slot(slot_index);
    // Flag 1 reports an open gamepad, 2 a left trigger axis and 4 a right one, which lets a caller
    // tell a released trigger from an absent one.
    if (!slot || slot->kind != INPUT_KIND_GAMEPAD || !slot->gamepad) return;
    *flags = 1;
    if (gamepad_has_axis(slot->gamepad, k_left_trigger_axis)) {
        *flags |= 2;
        *left = trigger_byte(gamepad_axis(slot->gamepad, k_left_trigger_axis));
    }
    if (gamepad_has_axis(slot->gamepad, k_right_trigger_axis)) {
        *flags |= 4;
        *right = trigger_byte(gamepad_axis(slot->gamepad, k_right_trigger_axis));
    }
}

// One value serves both players; it takes effect at the next stick read.
void input_set_anti_deadzone(int floor) { s_anti_deadzone = std::clamp(floor, 0, k_axis_max); }
int input_anti_deadzone() { return s_anti_deadzone; }
