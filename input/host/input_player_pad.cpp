/*
 * Builds a player's pad frame from the slot's gamepad, the keyboard and, for player 1, developer
 * input. Button words are active low, so sources are merged with AND and a press from one of them
 * is enough. The hotkey mask is shared state that player 1's gamepad read consults, so it has to
 * be set before that read. Injected input takes a separate path and goes straight to port 0.
 */
#include "input/host/input_player_pad.h"

#include "input/host/gamepad_sdl.h"
#include "input/host/input_gamepad.h"
#include "input/host/input_host.h"
#include "input/mapping/input_map.h"
#include "input/host/input_player.h"
#include "input/host/input_sampling.h"
#include "input/mapping/keybind.h"
#include "input/pads/pad.h"
#include "input/pads/pad_session.h"

namespace {
u32 s_hotkey_mask = 0;

void centre(u8 sticks[4]) { sticks[0] = sticks[1] = sticks[2] = sticks[3] = 0x80; }

// A keyboard player's pad word; released when the player has no bindings.
u16 keyboard_buttons(const u8* keys, int player_number) {
    int word = keybind_buttons_for_player(keys, player_number);
    // The check comes before the cast, which would turn a negative result into a word with bits
    // cleared at random places.
    return word < 0 ? 0xFFFF : (u16)word;
}

u16 slot_buttons(const InputPlayerSlot* slot, int player, bool analog, const u8* keys) {
    switch (slot->kind) {
    case INPUT_KIND_GAMEPAD:
        // Hotkeys live on player 1's gamepad, so player 2's buttons are never withheld.
        return input_gamepad_buttons(input_mapping_for_slot(slot), slot->gamepad, analog, slot->deadzone,
                                     player == 0 ? s_hotkey_mask : 0);
    case INPUT_KIND_KEYBOARD: return keyboard_buttons(keys, player + 1);
    default: return 0xFFFF;
    }
}

// Developer input: every gamepad presses player 1's buttons, each through
// its own device mapping and the global deadzone.
u16 every_gamepad_buttons(bool analog) {
    u16 word = 0xFFFF;
    const int count = gamepad_device_count();
    for (int index = 0; index < count; ++index) {
        if (!gamepad_device_is_gamepad(index)) continue;
        SDL_GameController* pad = gamepad_get_or_open(index);
        if (!pad) continue;
        // A throwaway slot that carries just the GUID for the mapping lookup; its gamepad stays
        // null, and the pad is passed separately.
        InputPlayerSlot as_slot;
        char guid[GAMEPAD_GUID_TEXT_SIZE];
        gamepad_guid_text(pad, guid);
        input_player_set_device(&as_slot, guid);
        word &= input_gamepad_buttons(input_mapping_for_slot(&as_slot), pad, analog, 0, 0);
    }
    return word;
}

void store(HostPadFrame* f, u16 buttons, const u8 sticks[4], u8 type) {
    f->buttons = buttons;
    for (int i = 0; i < 4; ++i) f->sticks[i] = sticks[i];
    f->type = type;
    f->valid = 1;
}
}  // namespace

bool input_read_player_pad(int player, HostPadFrame* frame, bool neutral, bool force) {
    *frame = HostPadFrame{};
    const InputPlayerSlot* slot = input_player_slot(player);
    if (!slot) return false;
    const bool dev = player == 0 && input_dev_input_enabled();
    // Developer input lets player 1 go on with no device configured.
    if (slot->kind == INPUT_KIND_NONE && !dev) return false;

    const bool analog_mode = slot->mode == INPUT_MODE_ANALOG;
    u8 sticks[4] = {0x80, 0x80, 0x80, 0x80};
    // A wheel needs its axes even when the slot's mode is digital.
    if (analog_mode || slot->wheel || force) input_read_player_sticks(slot, player + 1, sticks);
    const u8 type = slot->wheel ? PAD_TYPE_JOGCON : analog_mode ? PAD_TYPE_ANALOG : PAD_TYPE_DIGITAL;
    // A neutral frame keeps HostPadFrame's default buttons and sticks but still reports the type,
    // so the port does not change its kind of pad.
    if (neutral) {
        frame->type = type;
        frame->valid = 1;
        return true;
    }

    // When true, stick axes no longer press buttons or the D-pad, since they travel as stick
    // bytes.
    const bool analog = slot->wheel || force || analog_mode;
    const u8* keys = input_host().keyboard_state();
    u16 buttons = slot_buttons(slot, player, analog, keys);
    // For a keyboard slot this merges the same word twice, which changes nothing.
    buttons &= keyboard_buttons(keys, player + 1);   // the keyboard always plays beside the gamepad
    if (dev) buttons &= every_gamepad_buttons(analog);

    // Keyboard sticks apply only to forced or analog reads. A wheel in another mode keeps the
    // bytes read above, and a plain digital pad reports centre.
    if (force || analog_mode) {
        keybind_sticks_for_player(keys, player + 1, sticks);
        if (dev) input_dev_sticks_override(sticks);
    } else if (!slot->wheel) {
        centre(sticks);
    }
    store(frame, buttons, sticks, type);
    return true;
}

bool input_read_player_pad_forced(int player, u16* buttons, u8 sticks[4]) {
    if (player < 0 || player > 1) return false;
    HostPadFrame f;
    // On failure the caller's buttons and sticks are left as they were.
    if (!input_read_player_pad(player, &f, false, true)) return false;
    *buttons = f.buttons;
    for (int i = 0; i < 4; ++i) sticks[i] = f.sticks[i];
    return true;
}

void input_inject_port1_buttons(u16 buttons) {
    pad_set_buttons(0, buttons);
    const InputPlayerSlot* p1 = input_player_slot(0);
    // An empty slot counts as analog while developer input is on, whatever its mode.
    const bool analog = p1->mode == INPUT_MODE_ANALOG || (p1->kind == INPUT_KIND_NONE && input_dev_input_enabled());
    u8 lx = 0x80, ly = 0x80;
    // D-pad bits double as full left-stick throws: 0xFFDF has only 0x0020 clear, so lx is 255 and
    // ly stays 0x80.
    if (analog) {
        // Active low: a clear bit is a pressed direction; right and down win.
        lx = !(buttons & 0x0020) ? 255 : !(buttons & 0x0080) ? 0 : 0x80;
        ly = !(buttons & 0x0040) ? 255 : !(buttons & 0x0010) ? 0 : 0x80;
    }
    pad_set_sticks(0, lx, ly, 0x80, 0x80);
    const u8 type = p1->wheel ? PAD_TYPE_JOGCON : analog ? PAD_TYPE_ANALOG : PAD_TYPE_DIGITAL;
    pad_request_type(0, type);
    // The session is given the same word, sticks and type as the port.
    input_pad_session().note_pad_input(0, buttons, lx, ly, 0x80, 0x80, type);
}

// Bit b withholds gamepad button b; keyboard presses are unaffected. The mask stays in force until
// it is set again.
void input_set_hotkey_button_mask(u32 mask) { s_hotkey_mask = mask; }
u32 input_hotkey_button_mask() { return s_hotkey_mask; }
