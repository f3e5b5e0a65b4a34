// Pad sampling once per host frame: each player's frame is gathered from the
// host devices through an input-source table and handed to its pad port;
// then PSX_HOLD_PADS may hold fixed button words. Also the developer switch
// PSX_DEV_INPUT with the stick reads it needs, and the test of gamepad
// hotkey bindings. Emulation thread only, between guest slices.
#pragma once
#include "input/pads/pad_frame.h"
#include "platform/types.h"

struct InputPlayerSlot;

// What a pad transform sees of a player's frame.
struct PadTransformInput {
    HostPadFrame frame;
    u8 real_sticks[4];      // a digital frame's sticks as a forced read gives them
    u8 trigger_flags;       // input_read_triggers' flags; 0 while release is pending
    u8 left_trigger, right_trigger;
    bool release_pending;
};

// The services one player's frame is gathered through; every entry may be
// null. `user` is handed to each.
struct InputSourceTable {
    void* user;
    bool (*release_pending)(void* user);   // controls settle after a menu
    bool (*read_pad)(void* user, int player, HostPadFrame* frame, bool release_pending);
    bool (*mod_controller_source)(void* user, int player, HostPadFrame* frame);
    void (*neutral_frame)(void* user, int player, HostPadFrame* frame);
    void (*combine_with_mod_frame)(void* user, int player, HostPadFrame* frame);
    void (*mouse_release)(void* user);
    void (*mouse_pad_update)(void* user, u8 valid, u8 pad_type, u16 buttons, u8* rx, u8* ry);
    void (*triggers)(void* user, int player, u8* flags, u8* left, u8* right);
    bool (*pad_transform)(void* user, int player, const PadTransformInput* in, HostPadFrame* frame);
    bool (*forced_read)(void* user, int player, u16* buttons, u8 sticks[4]);
};

// The table of the host devices (player frames, mouse entry points, mod
// hooks).
InputSourceTable input_host_source_table();

// One frame's sampling: port 0, and port 1 when two players are configured.
// A player without a frame leaves its port as it was.
void input_sample_pads();
// One player's frame through `table`; false when there is none.
bool input_source_sample_player(const InputSourceTable* table, int player, HostPadFrame* frame);
// PSX_HOLD_PADS ("%x" or "%x,%x", read once): the words override the
// sampled buttons of port 0 (and, with two, connect port 1 and hold its).
void input_apply_hold_pads();

// Players the game is configured for (1 or 2; start-up sets it). With one,
// port 1 is never sampled.
void input_set_player_count(int players);
int input_player_count();

// PSX_DEV_INPUT, read once: on for "1", "on", "yes" or "true" (trimmed, any
// letter case).
bool input_dev_input_enabled();
// A player's sticks: a keyboard slot's stick keys, a gamepad slot's
// gamepad; centred otherwise. `player_number` is 1 or 2.
void input_read_player_sticks(const InputPlayerSlot* slot, int player_number, u8 sticks[4]);
// Developer input: every gamepad's deflected stick replaces that stick's
// two bytes (the last deflected gamepad wins).
void input_dev_sticks_override(u8 sticks[4]);

// A gamepad hotkey binding on player 1's gamepad: 1..26 a button (binding -
// 1) with Back held; 100..111 a stick half (axis (binding - 100) / 2, odd
// above 16000, even below -16000) with Back held; above 1000 a chord of the
// buttons in (binding - 1000), a single button only with Back held. Anything
// else never fires. `index` names the hotkey and does not change the result.
bool input_pad_hotkey_pressed(int index, int binding);
// The gamepad buttons a binding holds while it acts (bit k = button k):
// Back with the button or stick half, or the chord's buttons (with Back
// for a single one); 0 for a binding that never fires.
u32 input_pad_hotkey_buttons(int binding);
// The buttons player 1's frame withholds from the game: those of every
// binding (index i = bindings[i]) pressed now, and those of `previous`
// still held. 0 without a gamepad.
u32 input_pad_hotkey_mask(const int* bindings, int count, u32 previous);

// Tests: read PSX_HOLD_PADS and PSX_DEV_INPUT again at their next use.
void input_sampling_reread_settings();
