/*
 * Gathers each configured player's pad frame from the host devices and passes it to that player's
 * port through the pad session's operations. input_sample_pads builds a table of small adapters,
 * input_source_sample_player runs one player through it in a fixed order (settle test, device
 * read, transform, mouse), and hand_over delivers the result. A generated button word replaces
 * that whole pass. input_apply_hold_pads writes straight to the ports, so it takes effect only
 * when called after the sampling.
 */
#include "input/host/input_sampling.h"

#include "input/host/gamepad_sdl.h"
#include "input/host/input_gamepad.h"
#include "input/host/input_host.h"
#include "input/mapping/input_map.h"
#include "input/host/input_mod_hooks.h"
#include "input/host/input_mouse.h"
#include "input/host/input_player.h"
#include "input/host/input_player_pad.h"
#include "input/host/input_release.h"
#include "input/mapping/keybind.h"
#include "input/pads/pad.h"
#include "input/pads/pad_session.h"
#include "platform/switches.h"

#include <cstdio>
#include <string>

namespace {
// Button words are active low: a cleared bit is a pressed button, so 0xFFFF is nothing pressed and
// 0xFFF7 is Start alone.
constexpr u16 k_start_bit = 0x0008;

int s_players = 1;
bool s_hold_read = false;
// How many entries of s_hold apply: 0 holds nothing, 1 holds port 0, 2 holds both ports.
int s_hold_count = 0;
u16 s_hold[2] = {0xFFFF, 0xFFFF};

// The host table's services.
bool host_release_pending(void*) { return input_release_pending(); }
bool host_read_pad(void*, int player, HostPadFrame* f, bool release) {
    return input_read_player_pad(player, f, release, false);
}
bool host_mod_source(void*, int player, HostPadFrame* f) { return input_mod_read_controller_source(player, f); }
void host_neutral_frame(void*, int, HostPadFrame*) {}
void host_combine(void*, int, HostPadFrame*) {}
void host_mouse_release(void*) { input_mouse_release(); }
void host_mouse_pad_update(void*, u8 valid, u8 type, u16 buttons, u8* rx, u8* ry) {
    input_mouse_policy_pad_update(valid, type, buttons, rx, ry);
}
void host_triggers(void*, int player, u8* flags, u8* l, u8* r) { input_read_triggers(player, flags, l, r); }
bool host_transform(void*, int player, const PadTransformInput* in, HostPadFrame* f) {
    return input_mod_apply_pad_transform(player, in, f);
}
bool host_forced_read(void*, int player, u16* buttons, u8 sticks[4]) {
    return input_read_player_pad_forced(player, buttons, sticks);
}

// Start as player 1's own device shows it: -1 when the player has neither a
// keyboard nor a gamepad slot.
int host_start_sample() {
    const InputPlayerSlot* p1 = input_player_slot(0);
    if (p1->kind == INPUT_KIND_KEYBOARD) {
        // The bit is inverted for the result: 0xFFF7 gives 1 (down), 0xFFFF gives 0, and a
        // negative word also counts as up.
        int word = keybind_buttons_for_player(input_host().keyboard_state(), 1);
        return word >= 0 && !(word & k_start_bit) ? 1 : 0;
    }
    if (p1->kind == INPUT_KIND_GAMEPAD) return gamepad_button(p1->gamepad, GAMEPAD_BUTTON_START) ? 1 : 0;
    return -1;
}

// The record is applied before the logging, so the pad_get_buttons call below sees port 0 as this
// frame left it.
void hand_over(const PadSessionOps& session, u32 port, const HostPadFrame& f, u32 line) {
    session.apply_pad_record(port, &f);
    session.note_pad_input(port, f.buttons, f.sticks[0], f.sticks[1], f.sticks[2], f.sticks[3], f.type);
    if (session.start_consumer_enabled()) session.start_consumer_log(port, line, f.buttons);
    if (port == 0 && session.start_bisect_enabled()) {
        const int frame_start = (f.buttons & k_start_bit) ? 0 : 1;
        const int port_start = (pad_get_buttons(0) & k_start_bit) ? 0 : 1;
        session.start_bisect_log("offline", line, host_start_sample(), frame_start, frame_start, port_start, 1, 0, 0);
    }
}

// The flag is set before parsing, so an empty or malformed setting is not parsed again on every
// frame.
void read_hold_pads() {
    s_hold_read = true;
    s_hold_count = 0;
    s_hold[0] = s_hold[1] = 0xFFFF;
    const std::string& v = runtime_switches.hold_pads;
    if (v.empty()) return;
    unsigned int w0 = 0xFFFF, w1 = 0xFFFF;
    // sscanf returns how many words it converted: "FFF7" gives 1 and leaves w1 released,
    // "FFF7,BFFF" gives 2.
    int n = std::sscanf(v.c_str(), "%x,%x", &w0, &w1);
    if (n < 1) return;   // malformed: nothing is held
    s_hold_count = n;
    s_hold[0] = (u16)w0;
    if (n >= 2) s_hold[1] = (u16)w1;
    std::printf("corvane: PSX_HOLD_PADS %d port(s)\n", s_hold_count);
}
}  // namespace

InputSourceTable input_host_source_table() {
    return InputSourceTable{nullptr,          host_release_pending, host_read_pad,   host_mod_source,
                            host_neutral_frame, host_combine,       host_mouse_release, host_mouse_pad_update,
                            host_triggers,    host_transform,       host_forced_read};
}

bool input_source_sample_player(const InputSourceTable* t, int player, HostPadFrame* f) {
    // Asked once per player and reused below, because the test can itself end the settle; a second
    // call could disagree with the frame already read.
    const bool release = t->release_pending && t->release_pending(t->user);
    // No mod source is ever registered here, so it never supplies the frame.
    if (t->mod_controller_source) t->mod_controller_source(t->user, player, f);
    if (!t->read_pad || !t->read_pad(t->user, player, f, release)) {
        if (player == 0 && t->mouse_release) t->mouse_release(t->user);
        return false;
    }
    if (t->pad_transform) {
        PadTransformInput in{};
        in.frame = *f;
        in.release_pending = release;
        for (int i = 0; i < 4; ++i) in.real_sticks[i] = f->sticks[i];
        // Only the sticks of the forced read are kept. It is skipped during a settle, since it
        // would bring live positions back into a frame that was centred on purpose.
        if (f->type == PAD_TYPE_DIGITAL && !release && t->forced_read) {
            u16 ignored;
            t->forced_read(t->user, player, &ignored, in.real_sticks);
        }
        if (t->triggers) t->triggers(t->user, player, &in.trigger_flags, &in.left_trigger, &in.right_trigger);
        if (release) in.trigger_flags = in.left_trigger = in.right_trigger = 0;
        t->pad_transform(t->user, player, &in, f);
    }
    // Runs after the transform, so the mouse entry point gets the final type and buttons, and
    // pointers through which it can change the final right-stick bytes.
    if (player == 0) {
        if (release || f->type == PAD_TYPE_NEGCON) {
            if (t->mouse_release) t->mouse_release(t->user);
        } else if (t->mouse_pad_update) {
            t->mouse_pad_update(t->user, f->valid, f->type, f->buttons, &f->sticks[2], &f->sticks[3]);
        }
    }
    return true;
}

void input_sample_pads() {
    const PadSessionOps& session = input_pad_session();
    u16 generated;
    // Tested first: with a generated word neither port is sampled and no log line number is taken.
    if (session.mash_pad(&generated)) {
        input_mouse_release();
        input_inject_port1_buttons(generated);
        return;
    }
    // One number per call, shared by the log entries of both ports.
    const u32 line = session.start_consumer_enabled() ? session.start_consumer_next() : 0;
    const InputSourceTable table = input_host_source_table();
    const int ports = s_players >= 2 ? 2 : 1;
    for (int port = 0; port < ports; ++port) {
        HostPadFrame f;
        if (input_source_sample_player(&table, port, &f)) hand_over(session, (u32)port, f, line);
    }
}

// The words are written again on every call, because the next sampling can put device buttons
// back. The second word does not depend on the player count.
void input_apply_hold_pads() {
    if (!s_hold_read) read_hold_pads();
    if (s_hold_count < 1) return;
    pad_set_buttons(0, s_hold[0]);
    if (s_hold_count < 2) return;
    pad_set_connected(1, true);
    pad_set_buttons(1, s_hold[1]);
}

void input_set_player_count(int players) { s_players = players >= 2 ? 2 : 1; }
int input_player_count() { return s_players; }

bool input_dev_input_enabled() { return runtime_switches.dev_input; }

void input_sampling_reread_settings() { s_hold_read = false; }
