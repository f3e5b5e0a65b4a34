// Least form of the pad records until the session front's diagnostics and
// the rollback self-check exist: frames are applied to the pad port as they
// come, the self-check is off (it generates, records and re-simulates
// nothing) and the Start diagnostics stay off.
#include "savestate/pad_record.h"

#include "input/pads/pad.h"
#include "input/pads/pad_session.h"

void netplay_apply_pad_record(u32 port, const HostPadFrame* frame) {
    if (port > 1 || !frame) return;
    const u8* s = frame->sticks;
    pad_set_buttons(port, frame->buttons);
    if (frame->type == PAD_TYPE_NEGCON) {
        pad_set_sticks(port, s[0], 0x80, 0x80, 0x80);
        pad_set_negcon_analog(port, s[2], s[3], s[1]);
    } else {
        pad_set_sticks(port, s[0], s[1], s[2], s[3]);
        pad_set_negcon_analog(port, 0, 0, 0);
    }
    pad_request_type(port, frame->type > PAD_TYPE_NEGCON ? PAD_TYPE_DIGITAL : frame->type);
}

bool netplay_start_consumer_enabled(void) { return false; }
u32 netplay_start_consumer_next(void) { return 0; }
void netplay_start_consumer_log(u32, u32, u16) {}
bool netplay_start_bisect_enabled(void) { return false; }
void netplay_start_bisect_log(const char*, u32, int, int, int, int, int, int, int) {}

bool rollback_selfcheck_mash_pad(u16*) { return false; }
void rollback_selfcheck_note_pad_input(u32, u16, u8, u8, u8, u8, u8) {}
bool rollback_selfcheck_is_resimulating(void) { return false; }

const PadSessionOps& netplay_pad_session_ops(void) {
    static const PadSessionOps ops = {
        netplay_apply_pad_record,      rollback_selfcheck_mash_pad,  rollback_selfcheck_note_pad_input,
        netplay_start_consumer_enabled, netplay_start_consumer_next, netplay_start_consumer_log,
        netplay_start_bisect_enabled,  netplay_start_bisect_log,
    };
    return ops;
}
