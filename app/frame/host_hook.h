// The host's per-VBlank work and the game window it serves.
//
// host_vblank_hook, in order: follow the guest's video standard; the frame
// pump; when the render thread was asked for, on the first call only try
// to start it (with the present thread and frame generation), then on
// every call the frame-generation rates and the renderer's end of frame;
// the rollback self-check's present step; the dynamic-resolution feed.
#pragma once
#include "app/host/host_window.h"

// Registered with the GPU; runs once per guest VBlank on the emulation
// thread, deep inside guest execution.
void host_vblank_hook();

// The steps the hook calls, through a table so tests can see their order.
// Null entries (or a null table) keep the real ones.
struct HostHookOps {
    void (*follow_video_standard)(void);
    void (*frame_pump)(void);
    void (*set_present_thread_config)(bool on, i32 slots);
    i32 (*enter_render_thread)(i32 frames_in_flight);
    void (*framegen_rates)(double display_hz, double guest_hz);
    void (*end_frame)(void);
    void (*selfcheck_present)(void);
    void (*dynres_feed)(void);
};
void host_hook_install_ops(const HostHookOps* ops);
// The first-call latch again (tests: a new run in the same process).
void host_hook_reset();
