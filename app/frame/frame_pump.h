// The host's work for one guest frame: the per-VBlank hook calls
// host_frame_pump once per guest VBlank, on the emulation thread, while the
// guest stands still. In order: the frame counter; mouse capture;
// diagnostics; window events, hotkeys and menus; pad input; rumble; load
// acceleration; the audio hand-off; the display aspect; then (not headless)
// the refresh probe, fast-forward, the pacing wait, a low-latency input
// re-poll and the present through the software path's SDL renderer (or
// the OpenGL presenter once it exists).
#pragma once
#include "platform/types.h"

struct SDL_Renderer;

struct FramePumpResult {
    bool accelerated;   // load acceleration (or the boot's call journal) ran this frame
    bool presented;     // a present step ran
};
void host_frame_pump(FramePumpResult* out);   // out may be null

// The last present through the SDL renderer: the texture rectangle shown
// and where it went (output pixels, or logical units while the logical
// presentation is on); the menus redraw a paused frame from it.
struct HostLastPresent {
    i32 src_x, src_y, src_w, src_h;
    i32 dst_x, dst_y, dst_w, dst_h;
    bool presented;
};
const HostLastPresent& host_last_present();

// Presents that took 251 ms or more (counted until driver vsync is
// dropped after the third), and whether it was dropped. Any thread.
u64 host_present_slow_count();
bool host_present_vsync_dropped();

// The state-load hand-over: the next frame presents afresh (a blank display
// is shown once more), and the 24-bit blackout starts over.
void host_pump_force_present();
void host_pump_reset_video_hold(bool depth24_now);
// The pacer starts over at the next wait (no catching up on the lost time).
void host_pump_restart_pacing();

// Per-run state back to the start (before the guest starts).
void host_pump_reset();

// One frame of load acceleration: counts consecutive loading frames and the
// release frames owed after a load; true when this frame is accelerated
// (from the fourth loading frame on, and for `release_frames` after).
struct LoadAccelState {
    u32 loading_frames;
    u32 release_left;
};
bool host_load_accel_step(LoadAccelState* state, bool enabled, bool loading, u32 release_frames);

// The platform and neighbour calls the pump makes through a table, so tests
// can count and time them. Null entries keep the built-in ones.
struct HostPumpOps {
    u64 (*now_ns)(void);                                  // monotonic clock
    void (*render_present)(SDL_Renderer* renderer);       // SDL_RenderPresent
    i32 (*set_vsync)(SDL_Renderer* renderer, i32 on);     // 0 on success
    u8 (*pad_rumble)(u32 port, u8* small, u8* large);     // the guest's motors (pad_get_rumble)
    bool (*has_gamepad)(i32 port);                        // the port's player has one open
    i32 (*rumble)(i32 port, u16 low, u16 high, u32 ms);  // 0 on success
    const char* (*error_text)(void);                      // the platform's last error
    bool (*loading_data)(void);     // after the boot point: the drive loads data or its boost runs
    bool (*journal_active)(void);   // the BIOS call journal records
    void (*audio_set_mode)(i32 mode);
    void (*audio_trace_frame)(u32 frame);
    void (*audio_trace_event)(u32 kind, i32 value, i32 maximum);
    void (*audio_fade_in)(i32 samples);
    void (*audio_resync)(void);
    void (*audio_pump)(bool muted);
};
void host_pump_install_ops(const HostPumpOps* ops);   // null: the built-in table
