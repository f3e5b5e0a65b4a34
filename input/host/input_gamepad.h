// Host gamepads bound to the two player slots, and the readers that turn a
// gamepad into PS1 pad input.
//
// Each gamepad slot opens one gamepad: the one it had before (its preferred
// instance) when that is still there, else the first free one whose GUID
// text matches the slot's device text, else the first free one. A device
// whose name says it is a steering wheel makes its port a JogCon. Opening
// also sets up both pad ports (connected, DualShock commands, pad type).
// Emulation thread only.
#pragma once
#include "platform/types.h"

struct GamepadMapping;
struct InputPlayerSlot;
typedef struct _SDL_GameController SDL_GameController;

// (Re)binds both slots to gamepads and sets up both pad ports; always true.
bool input_open_controllers();
// Closes both slots' gamepads (stopping a motor that may run) and clears
// their rumble bytes and wheel flags; the slots keep their preferred
// instances, so input_open_controllers gives each its device back.
void input_close_controllers();

// True for a non-empty name that contains, in any letter case, a fragment
// of a known steering wheel ("wheel", "g29", "g923", "fanatec", ...).
bool input_is_steering_wheel_name(const char* name);

// The active-low pad word of a gamepad through a mapping; 0xFFFF for a null
// gamepad or mapping. `threshold` is the axis threshold (0 or less: the
// global deadzone). An analog read passes over the stick axes (0..3), which
// are read as stick bytes instead; a digital read lets the left-stick rows
// press the D-pad. Bit k of `ignore_mask` hides gamepad button k.
u16 input_gamepad_buttons(const GamepadMapping* mapping, SDL_GameController* pad, bool analog, int threshold,
                          u32 ignore_mask);

// The four entry names of one stick, in the order up, down, left, right.
struct StickEntries {
    const char* up;
    const char* down;
    const char* left;
    const char* right;
};
extern const StickEntries INPUT_LEFT_STICK;    // ls_up, ls_down, ls_left, ls_right
extern const StickEntries INPUT_RIGHT_STICK;   // rs_up, rs_down, rs_left, rs_right

// True when the stick's four entries are exactly its own axis halves (one
// source each: y negative, y positive, x negative, x positive).
bool input_mapping_stick_is_native(const GamepadMapping* mapping, const StickEntries& stick, int x_axis, int y_axis);
// The stick as directions: centred, then 0 for left/up and 255 for
// right/down (right and down win), judged on the slot's open gamepad with the
// slot's threshold; centred without a gamepad.
void input_mapping_stick_digital(const GamepadMapping* mapping, const InputPlayerSlot* slot, const StickEntries& stick,
                                 u8* x, u8* y);
// Radial deadzone with an anti-deadzone floor: the deflection past
// `deadzone` is rescaled to floor..32767, then each axis becomes a byte
// (-32768 -> 0, 0 -> 128, 32767 -> 255). Inside the deadzone: 128, 128.
void input_shape_stick(i32 x, i32 y, int deadzone, int floor, u8* out_x, u8* out_y);
// The four stick bytes (lx, ly, rx, ry) of a gamepad slot: each stick shaped
// from its axes when the slot's mapping gives it its own axes, else read as
// directions. Centred without an open gamepad.
void input_gamepad_sticks(const InputPlayerSlot* slot, u8 sticks[4]);

// Trigger presence and bytes of player slot `slot_index`'s gamepad: flags bit
// 0 = a gamepad slot with an open gamepad, bit 1/2 = it has the left/right
// trigger axis. Everything 0 otherwise.
void input_read_triggers(int slot_index, u8* flags, u8* left, u8* right);

// The anti-deadzone floor of the stick shaping, 0..32767 (start-up hands it
// over from the game configuration; 0 by default).
void input_set_anti_deadzone(int floor);
int input_anti_deadzone();
