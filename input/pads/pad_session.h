// Where sampled pad frames go: the netplay session front applies each frame
// to its pad port, and the rollback self-check generates and records pad
// input. Both live in the save-state subsystem, above the devices, which
// installs these entries at start-up (savestate/pad_record.h). Until then
// frames go nowhere: nothing is applied, generated or recorded.
#pragma once
#include "input/pads/pad_frame.h"
#include "platform/types.h"

struct PadSessionOps {
    // Writes the frame into pad port 0 or 1 (buttons, sticks, NeGcon bytes,
    // requested type).
    void (*apply_pad_record)(u32 port, const HostPadFrame* frame);
    // The self-check's generated button word for this frame, if it has one.
    bool (*mash_pad)(u16* buttons);
    // The input applied to a port, for the self-check's records.
    void (*note_pad_input)(u32 port, u16 buttons, u8 lx, u8 ly, u8 rx, u8 ry, u8 pad_type);
    // Start-button diagnostics: Start samples are negative when not
    // available, 0 released, 1 pressed.
    bool (*start_consumer_enabled)(void);
    u32 (*start_consumer_next)(void);
    void (*start_consumer_log)(u32 port, u32 frame, u16 buttons);
    bool (*start_bisect_enabled)(void);
    void (*start_bisect_log)(const char* path, u32 frame, int sdl, int cap, int deb, int sio, int latch, int tip_hold,
                             int resim);
};

// Installs `ops` (copied; null entries do nothing); null restores the
// empty table.
void input_pad_session_install(const PadSessionOps* ops);
const PadSessionOps& input_pad_session();
