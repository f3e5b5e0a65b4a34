// Pad records: the netplay session front applies each sampled pad frame to
// its pad port, and the rollback self-check generates and records pad input.
// Pad sampling reaches these through the table start-up installs
// (input/pads/pad_session.h).
#pragma once
#include "input/pads/pad_frame.h"
#include "platform/types.h"

struct PadSessionOps;

// Port 0 or 1: buttons, then for a NeGcon (type 3) the twist as lx with the
// other sticks centred and I, II, L from sticks 2, 3, 1; for any other type
// the four sticks and the NeGcon bytes cleared; then the type is requested
// (above 3 counts as digital). Other ports and a null frame are ignored.
void netplay_apply_pad_record(u32 port, const HostPadFrame* frame);

// Start-button diagnostics (PSX_START_CONSUMER, PSX_START_BISECT), each on
// only when its variable is exactly "1", decided at first use with a
// one-time announcement on standard error. next advances the consumer's
// frame number (0 while off); a consumer line is printed for ports 0..2
// when it carries news; Start samples are negative when not available.
bool netplay_start_consumer_enabled(void);
u32 netplay_start_consumer_next(void);
void netplay_start_consumer_log(u32 port, u32 frame, u16 buttons);
bool netplay_start_bisect_enabled(void);
void netplay_start_bisect_log(const char* path, u32 frame, int sdl, int cap, int deb, int sio, int latch, int tip_hold,
                              int resim);
// Tests: both switches undecided again and every counter back to 0.
void netplay_start_trace_reset(void);

// The rollback self-check's pad side: a generated button word for this
// frame (only while it runs with its mash option), the record of the input
// applied to a port, and whether it is re-simulating.
bool rollback_selfcheck_mash_pad(u16* buttons);
void rollback_selfcheck_note_pad_input(u32 port, u16 buttons, u8 lx, u8 ly, u8 rx, u8 ry, u8 pad_type);
bool rollback_selfcheck_is_resimulating(void);

// These services as pad sampling's table.
const PadSessionOps& netplay_pad_session_ops(void);
