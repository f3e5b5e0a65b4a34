// Pad port state as the host side sets it between guest slices.
#include <cstring>

#include "input/pads/pad.h"
#include "input/sio/sio_internal.h"

// All zero until a reset runs. Button words are active low, so a zero word means everything
// pressed; pad_init_port supplies the released value.
PadPortState g_pads[2];
u8 g_pad_connected;
PadProtocol g_pad_proto;
u8 g_pad_legacy_config;

namespace {

u8 s_multitap_analog;

bool valid(u32 port) { return port < 2; }

// pad_init_port leaves these two fields alone, so a reset that uses it has to clear them
// separately.
void clear_jogcon(PadPortState* p) {
    p->jog_last = 0;
    p->jog_force = 0;
}

void set_sticks(PadPortState* p, u8 lx, u8 ly, u8 rx, u8 ry) {
    p->sticks[0] = lx;
    p->sticks[1] = ly;
    p->sticks[2] = rx;
    p->sticks[3] = ry;
}

}  // namespace

// Does not touch the jog or NeGcon fields. The type is written directly, without
// pad_change_type_rule, because everything that rule would drop is set here anyway.
void pad_init_port(PadPortState* p) {
    p->type = PAD_DIGITAL;
    p->pending_type = PAD_NO_TYPE;
    p->restore_type = PAD_ANALOG;
    p->dualshock = 1;
    p->buttons = 0xFFFF;
    set_sticks(p, 0x80, 0x80, 0x80, 0x80);
    p->config_mode = 0;
    p->analog_lock = 0;
    p->rumble_small = p->rumble_large = 0;
    // 0xFF assigns a poll byte to no motor, so polls cannot start rumble until the guest sends a
    // map with command 0x4D.
    std::memset(p->rumble_map, 0xFF, sizeof p->rumble_map);
}

// The port and the reply bytes stay as they were; pad_reset_ports clears those itself.
void pad_protocol_idle(void) {
    g_pad_proto.state = PAD_IDLE;
    g_pad_proto.length = 0;
    g_pad_proto.index = 0;
    g_pad_proto.command = 0;
}

// Shared by the type setters and the protocol: a NeGcon has no
// configuration mode, lock or rumble, so moving to or from it drops them.
void pad_change_type_rule(int port, u8 new_type) {
    // Call this before storing the new type, since it compares against the old one. Analog (1) to
    // JogCon (2) clears only the dial state and keeps configuration mode, lock and map; analog (1)
    // to NeGcon (3) drops those as well.
    PadPortState* p = &g_pads[port];
    if (new_type != p->type) clear_jogcon(p);
    if ((new_type == PAD_NEGCON) != (p->type == PAD_NEGCON)) {
        p->config_mode = 0;
        p->analog_lock = 0;
        std::memset(p->rumble_map, 0xFF, sizeof p->rumble_map);
        p->rumble_small = p->rumble_large = 0;
    }
}

void pad_reset_ports(void) {
    pad_protocol_idle();
    std::memset(g_pad_proto.reply, 0, sizeof g_pad_proto.reply);
    g_pad_proto.port = 0;
    g_sio.latched_port = 0;
    // Only a pad exchange is cut off; a card that is currently selected stays selected.
    if (g_sio.device == SIO_DEV_PAD) g_sio.device = SIO_DEV_NONE;
    for (PadPortState& p : g_pads) {
        if (p.type != PAD_DIGITAL) clear_jogcon(&p);
        pad_init_port(&p);
    }
    g_pad_connected = 0x3;
}

void pad_set_connected(u32 port, bool on) {
    if (!valid(port)) return;
    if (on) {
        g_pad_connected |= (u8)(1u << port);
        return;
    }
    g_pad_connected &= (u8) ~(1u << port);
    // Type, buttons and sticks survive an unplug. An exchange that was already addressed ends with
    // 0xFF at its command byte, because the protocol checks the connection again there.
    g_pads[port].rumble_small = g_pads[port].rumble_large = 0;
    clear_jogcon(&g_pads[port]);
}

void pad_set_buttons(u32 port, u16 buttons) {
    if (valid(port)) g_pads[port].buttons = buttons;
}

void pad_set_sticks(u32 port, u8 lx, u8 ly, u8 rx, u8 ry) {
    if (valid(port)) set_sticks(&g_pads[port], lx, ly, rx, ry);
}

void pad_set_negcon_analog(u32 port, u8 i, u8 ii, u8 l) {
    if (!valid(port)) return;
    g_pads[port].negcon_i = i;
    g_pads[port].negcon_ii = ii;
    g_pads[port].negcon_l = l;
}

void pad_set_dualshock(u32 port, bool on) {
    if (!valid(port)) return;
    PadPortState* p = &g_pads[port];
    p->dualshock = on ? 1 : 0;
    if (on) return;
    // Command 0x43 goes unanswered once dualshock is 0, so a pad left in configuration mode could
    // not be taken out of it by the guest and would hold back requested types.
    p->config_mode = 0;
    p->rumble_small = p->rumble_large = 0;
}

void pad_set_analog(u32 port, bool analog, u8 lx, u8 ly, u8 rx, u8 ry) {
    if (!valid(port)) return;
    PadPortState* p = &g_pads[port];
    const u8 type = analog ? PAD_ANALOG : PAD_DIGITAL;
    pad_change_type_rule((int)port, type);
    p->type = type;
    // Going digital keeps the old restore_type, so the guest's command 0x44 can still switch back
    // to the last analog or JogCon kind.
    if (analog) p->restore_type = PAD_ANALOG;
    p->pending_type = PAD_NO_TYPE;
    set_sticks(p, lx, ly, rx, ry);
}

void pad_set_type(u32 port, u8 type, u8 lx, u8 ly, u8 rx, u8 ry) {
    if (!valid(port)) return;
    PadPortState* p = &g_pads[port];
    if (type > PAD_NEGCON) type = PAD_DIGITAL;
    if (type == PAD_JOGCON) p->dualshock = 1;
    pad_change_type_rule((int)port, type);
    p->type = type;
    if (type == PAD_ANALOG || type == PAD_JOGCON) p->restore_type = type;
    p->pending_type = PAD_NO_TYPE;
    set_sticks(p, lx, ly, rx, ry);
}

void pad_request_type(u32 port, u8 type) {
    if (!valid(port)) return;
    PadPortState* p = &g_pads[port];
    if (type > PAD_NEGCON) type = PAD_DIGITAL;
    if (type == PAD_JOGCON) p->dualshock = 1;
    // Asking for the current kind cancels an earlier request: with type 1 and 3 pending, a request
    // for 1 leaves nothing pending.
    p->pending_type = type == p->type ? PAD_NO_TYPE : type;
}

u8 pad_get_rumble(u32 port, u8* small, u8* large) {
    u8 s = 0, l = 0;
    if (valid(port) && (g_pad_connected & (1u << port))) {
        s = g_pads[port].rumble_small;
        l = g_pads[port].rumble_large;
    }
    if (small) *small = s;
    if (large) *large = l;
    return s;
}

u16 pad_get_buttons(u32 port) { return valid(port) ? g_pads[port].buttons : 0xFFFF; }

void pad_set_legacy_config(bool on) {
    g_pad_legacy_config = on ? 1 : 0;
    // Both pads leave configuration mode whichever way the switch goes, since with fixed replies
    // the protocol ignores the byte of command 0x43 that would end it.
    g_pads[0].config_mode = g_pads[1].config_mode = 0;
}

void pad_set_multitap_enabled(bool) {}
void pad_set_multitap_port2(bool) {}
bool pad_is_multitap_enabled(void) { return false; }
bool pad_is_multitap_port(u32) { return false; }
// The flag is kept only for its getter and changes nothing on the pads.
void pad_set_multitap_analog(bool on) { s_multitap_analog = on ? 1 : 0; }
bool pad_get_multitap_analog(void) { return s_multitap_analog != 0; }
