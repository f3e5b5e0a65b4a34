// State shared by the two halves of the frame pump (frame_pump.cpp: events,
// input, loads and audio; frame_present.cpp: fast-forward, pacing and the
// present). Emulation thread only.
#pragma once
#include "app/frame/frame_pump.h"
#include "present/present_pacer.h"

struct PumpState {
    // Load acceleration.
    u32 loading_frames = 0;        // consecutive loading frames, up to 1,048,576
    u32 release_left = 0;          // accelerated frames still owed after a load
    bool audio_muted = false;      // muted for acceleration
    bool fast = false;             // this frame runs fast (host_is_fast_forwarding)
    // Rumble, per port.
    u8 rumble_small[2] = {}, rumble_large[2] = {};
    bool rumble_sent[2] = {};      // something went to the host gamepad
    bool rumble_refused[2] = {};   // the refusal notice was written
    // Gamepad hotkeys: rewind, save-state menu, fast-forward hold, toggle.
    bool hotkey_prev[4] = {};
    // Fast-forward and acceleration present skipping.
    u32 ff_skip = 0;
    bool ff_notice_shown = false;
    u32 accel_skip = 0;            // 0..29
    // Presents.
    bool blank_shown = false;
    bool force_present = false;
    PresentPacer pacer{};
    i32 scale_mode = -1;           // the texture scale mode last set; -1 none
    HostLastPresent last{};
};

PumpState& pump_state();
const HostPumpOps& pump_ops();

// The mouse-capture decision of the frame's start, run again by the
// low-latency re-poll.
void pump_mouse_capture_decision();

// The second half of the pump, from the refresh probe to the present; the
// frame is accelerated when the first half said so. True when presented.
bool pump_pace_and_present(bool accelerated);
// The per-run reset of the second half's present bookkeeping.
void pump_present_reset();
