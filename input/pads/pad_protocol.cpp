// The pad's side of a SIO0 exchange: 0x01 addresses the pad, the next byte
// is the command, and the pad answers each following byte from a reply it
// built when the command arrived (so a mode change shows from the next
// command on). Every answered byte but the last is acknowledged; anything
// the pad does not take ends the exchange with 0xFF and no ACK.
#include <cstring>
#include <initializer_list>

#include "input/sio/sio_internal.h"

namespace {

constexpr u8 ID_DIGITAL = 0x41, ID_ANALOG = 0x73, ID_JOGCON = 0xE3, ID_NEGCON = 0x23, ID_CONFIG = 0xF3;
constexpr u8 CMD_POLL = 0x42, CMD_CONFIG = 0x43, CMD_SET_MODE = 0x44, CMD_STATUS = 0x45, CMD_ACTUATOR_46 = 0x46,
             CMD_CONST_47 = 0x47, CMD_48 = 0x48, CMD_ACTUATOR_4C = 0x4C, CMD_RUMBLE_MAP = 0x4D, CMD_4F = 0x4F;

PadProtocol& P = g_pad_proto;

void answer(u8 v, bool ack) { sio_device_answer(v, ack); }

void end_exchange(u8 v) {
    pad_protocol_idle();
    answer(v, false);
}

u8 id_of(const PadPortState& pad) {
    if (pad.config_mode) return ID_CONFIG;
    static const u8 ids[4] = {ID_DIGITAL, ID_ANALOG, ID_JOGCON, ID_NEGCON};
    return ids[pad.type & 3];
}

void set_reply(std::initializer_list<u8> bytes) {
    std::memset(P.reply, 0, sizeof P.reply);
    int i = 0;
    for (u8 b : bytes) P.reply[i++] = b;
    P.length = 8;
}

// Dial position d = lx - 128 as a signed 16-bit value, the force nibble
// and the direction the dial turned since the last frame.
void jogcon_frame(PadPortState* pad) {
    const int d = (int)pad->sticks[0] - 128;
    const s8 d8 = (s8)d;
    const u8 dir = d8 > pad->jog_last ? 1 : d8 < pad->jog_last ? 2 : 0;
    P.reply[4] = (u8)d;
    P.reply[5] = pad->sticks[0] < 0x80 ? 0xFF : 0x00;
    P.reply[6] = (u8)((pad->jog_force << 4) | dir);
    P.reply[7] = 0;
    pad->jog_last = d8;
}

void build_poll(PadPortState* pad, u8 id) {
    P.reply[0] = id;
    P.reply[1] = 0x5A;
    P.reply[2] = (u8)pad->buttons;
    P.reply[3] = (u8)(pad->buttons >> 8);
    P.length = 8;
    if (pad->type == PAD_DIGITAL && !pad->config_mode) {
        P.length = 4;
    } else if (pad->type == PAD_JOGCON) {
        jogcon_frame(pad);
    } else {
        P.reply[4] = pad->sticks[2];
        P.reply[5] = pad->sticks[3];
        P.reply[6] = pad->sticks[0];
        P.reply[7] = pad->sticks[1];
    }
}

// The commands of the 0x40-0x4F range an analog pad answers with zeros.
bool unused_command(u8 c) { return c == 0x40 || c == 0x41 || (c >= 0x49 && c <= 0x4B) || c == 0x4E; }

// Replies to the configuration commands; false: not answered. Bytes that
// depend on the third byte the guest sends (0x46, 0x48, 0x4C) are filled
// in when it arrives (reply_byte_effects).
bool build_config_reply(const PadPortState& pad, u8 c, bool legacy) {
    const bool jog = pad.type == PAD_JOGCON && !legacy;
    const u8 led = pad.type != PAD_DIGITAL ? 0x01 : 0x00;   // analog mode
    switch (c) {
    case CMD_SET_MODE:
    case CMD_4F:
        if (legacy) return false;
        set_reply({0xF3, 0x5A});
        return true;
    case CMD_STATUS:   // pad kind, 02, analog mode, motors, 01, 00
        if (jog) set_reply({0xF3, 0x5A, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00});
        else set_reply({0xF3, 0x5A, 0x01, 0x02, led, 0x02, 0x01, 0x00});
        return true;
    case CMD_ACTUATOR_46:
    case CMD_ACTUATOR_4C: set_reply({0xF3, 0x5A}); return true;
    case CMD_CONST_47: set_reply({0xF3, 0x5A, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00}); return true;
    case CMD_RUMBLE_MAP:
        set_reply({0xF3, 0x5A});
        if (!legacy) std::memcpy(P.reply + 2, pad.rumble_map, 6);
        return true;
    default:
        if (legacy || jog || (c != CMD_48 && !unused_command(c))) return false;
        set_reply({0xF3, 0x5A});
        return true;
    }
}

// The third byte of 0x46, 0x48 and 0x4C picks what the rest of the reply
// describes: 0x00 and 0x01 the two motors, anything else nothing. In the
// legacy configuration every pad answers as the analog pad.
void select_bytes(const PadPortState& pad, u8 c, u8 b) {
    if (c == CMD_ACTUATOR_46 && b <= 0x01) std::memcpy(P.reply + 4, b ? "\x01\x01\x01\x14" : "\x01\x02\x00\x0A", 4);
    if (c == CMD_48 && b <= 0x01) P.reply[6] = 0x01;
    if (c != CMD_ACTUATOR_4C) return;
    if (pad.type == PAD_JOGCON && !g_pad_legacy_config) {
        if (b == 0x01) P.reply[4] = 0x03;
        else if (b == 0x00) P.reply[5] = 0x04;
    } else if (b <= 0x01) {
        P.reply[5] = b ? 0x07 : 0x04;
    }
}

// A requested kind is taken when no configuration holds the pad; a lock
// on the analog mode lets only changes into or out of NeGcon through.
void apply_pending_types(void) {
    for (int port = 0; port < 2; ++port) {
        PadPortState* pad = &g_pads[port];
        const u8 want = pad->pending_type;
        if (want == PAD_NO_TYPE || pad->config_mode) continue;
        if (pad->analog_lock && want != PAD_NEGCON && pad->type != PAD_NEGCON) continue;
        pad_change_type_rule(port, want);
        if (want == PAD_ANALOG || want == PAD_JOGCON) pad->restore_type = want;
        pad->type = want;
        pad->pending_type = PAD_NO_TYPE;
    }
}

void first_byte(u8 b) {
    apply_pending_types();
    const u32 port = g_sio.latched_port;
    if (b == 0x01 && port < 2 && (g_pad_connected & (1u << port))) {
        P.port = (i32)port;
        P.state = PAD_ADDRESSED;
        answer(0xFF, true);
    } else {
        answer(0xFF, false);
    }
}

void begin_reply(u8 first) {
    P.state = PAD_REPLYING;
    answer(first, true);
}

void command_byte(u8 c) {
    P.command = c;
    P.index = 1;
    if (P.port < 0 || P.port > 1 || !(g_pad_connected & (1u << P.port))) return end_exchange(0xFF);
    PadPortState* pad = &g_pads[P.port];
    if (pad->type == PAD_NEGCON) {   // no configuration mode: only the poll goes on
        set_reply({ID_NEGCON, 0x5A, (u8)pad->buttons, (u8)(pad->buttons >> 8), pad->sticks[0], pad->negcon_i,
                   pad->negcon_ii, pad->negcon_l});
        if (c == CMD_POLL) return begin_reply(ID_NEGCON);
        return end_exchange(ID_NEGCON);
    }
    const u8 id = id_of(*pad);
    if (c == CMD_POLL) {
        build_poll(pad, id);
        return begin_reply(id);
    }
    if (c == CMD_CONFIG && pad->dualshock) {
        if (g_pad_legacy_config || pad->config_mode) set_reply({g_pad_legacy_config ? ID_CONFIG : id, 0x5A});
        else build_poll(pad, id);
        return begin_reply(P.reply[0]);
    }
    if (!pad->dualshock) return end_exchange(0xFF);
    if (g_pad_legacy_config) {
        if (c < CMD_STATUS || c > CMD_RUMBLE_MAP || !build_config_reply(*pad, c, true)) return end_exchange(0xFF);
        return begin_reply(ID_CONFIG);
    }
    if (!pad->config_mode || !build_config_reply(*pad, c, false)) return end_exchange(0xFF);
    begin_reply(ID_CONFIG);
}

// What a byte the guest sends inside a reply changes on the pad.
void reply_byte_effects(u8 b, int i) {
    const bool recorded = P.port == 0 || P.port == 1;
    PadPortState* pad = &g_pads[recorded ? P.port : (g_sio.latched_port & 1)];
    const u8 c = P.command;
    if (i == 2) select_bytes(*pad, c, b);
    if (pad->type == PAD_JOGCON && i == 2 && c == CMD_CONST_47 && b != 0) std::memset(P.reply + 4, 0, 4);
    if (c == CMD_POLL && pad->type != PAD_NEGCON && i >= 2 && i <= 7) {
        const u8 m = pad->rumble_map[i - 2];
        if (pad->type == PAD_JOGCON && m == 0x00) pad->jog_force = b >> 4;
        else if (m == 0x00) pad->rumble_small = b;
        else if (m == 0x01) pad->rumble_large = b;
    }
    if (c == CMD_RUMBLE_MAP && i >= 2 && i <= 7) pad->rumble_map[i - 2] = b;
    if (g_pad_legacy_config || !recorded) return;
    if (c == CMD_CONFIG && i == 2) pad->config_mode = b == 0x01;
    if (c == CMD_SET_MODE && i == 2) {   // no change rule: the guest picks among its own modes
        pad->type = b == 0x01 ? pad->restore_type : (u8)PAD_DIGITAL;
        pad->pending_type = PAD_NO_TYPE;
    }
    if (c == CMD_SET_MODE && i == 3) {
        if (b == 0x02) pad->analog_lock = 0;
        else if (b == 0x03) pad->analog_lock = 1;
    }
}

void reply_byte(u8 b) {
    const int i = P.index;
    reply_byte_effects(b, i);
    if (i >= P.length) return end_exchange(0xFF);
    P.index = (u8)(i + 1);
    if (i + 1 < P.length) return answer(P.reply[i], true);
    const u8 last = P.reply[i];
    end_exchange(last);
}

}  // namespace

void pad_protocol_byte(u8 b) {
    switch (P.state) {
    case PAD_IDLE: first_byte(b); break;
    case PAD_ADDRESSED: command_byte(b); break;
    default: reply_byte(b); break;
    }
    g_sio.stat |= SIO_STAT_READY_BITS;
}
