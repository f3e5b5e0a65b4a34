// The two controller pads on SIO0 as the host side drives them: pad kind,
// buttons, sticks and the rumble the guest asked for. Ports are 0 and 1
// (the guest's ports 1 and 2); a port above 1 is ignored, and queries on it
// answer as stated. Button words are active low (0xFFFF = nothing
// pressed); stick bytes are 0..255 with 0x80 as centre. The guest's side of
// the pads (the byte protocol) runs inside the SIO0 port.
#pragma once
#include "platform/types.h"

// Pad kinds, as pad_set_type and pad_request_type take them.
constexpr u8 PAD_TYPE_DIGITAL = 0, PAD_TYPE_ANALOG = 1, PAD_TYPE_JOGCON = 2, PAD_TYPE_NEGCON = 3;

// Both pads connected and back to their initial values (digital, DualShock
// commands on, nothing pressed, sticks centred, no rumble); the protocol idle.
void pad_reset_ports(void);
void pad_set_connected(u32 port, bool on);
void pad_set_buttons(u32 port, u16 buttons);
void pad_set_sticks(u32 port, u8 lx, u8 ly, u8 rx, u8 ry);   // NeGcon: lx is the twist; JogCon: the dial
void pad_set_negcon_analog(u32 port, u8 i, u8 ii, u8 l);
void pad_set_dualshock(u32 port, bool on);                     // off: only the poll is answered
void pad_set_analog(u32 port, bool analog, u8 lx, u8 ly, u8 rx, u8 ry);
void pad_set_type(u32 port, u8 type, u8 lx, u8 ly, u8 rx, u8 ry);
// The kind the pad becomes at the start of its next exchange (unless the
// guest holds it in configuration mode or locked the analog mode).
void pad_request_type(u32 port, u8 type);
u8   pad_get_rumble(u32 port, u8* small, u8* large);           // small motor value; outputs may be null
u16  pad_get_buttons(u32 port);
void pad_set_legacy_config(bool on);                           // fixed configuration replies, no mode changes

// No multitap exists: these answer as if none were attached.
void pad_set_multitap_enabled(bool on);
void pad_set_multitap_port2(bool on);
bool pad_is_multitap_enabled(void);
bool pad_is_multitap_port(u32 port);
void pad_set_multitap_analog(bool on);
bool pad_get_multitap_analog(void);
