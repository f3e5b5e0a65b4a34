// What the renderer asks of the present path, which sits above it: the
// present path installs these at start-up. Until it does (or for entries
// left null) the calls do nothing.
#pragma once
#include "platform/types.h"

struct GlPresentHooks {
    // The pipeline starts: the present path forgets its last present.
    void (*on_startup)();
    // The pipeline shuts down: the present path's GL objects are deleted
    // (with_context) or their names forgotten, and its last image dropped.
    void (*on_shutdown)(bool with_context);
    // The last presented image no longer shows VRAM: the next presents
    // are not skipped.
    void (*on_invalidate)();
    // Render-thread mode: temporal blending keeps it from running.
    bool (*blending_on)();
    // Entering the mode starts the present thread when it was asked for
    // (its own messages say how that went); leaving it, or a failed start
    // of the render thread, stops it.
    void (*start_present_thread)();
    void (*stop_present_thread)();
    // The framebuffer that stands for the window while the present thread
    // runs (the current slot's), 0 when it does not.
    u32 (*slot_framebuffer)();
    // Render-cost timing or frame generation wants the end-of-frame record.
    bool (*frame_timing_wanted)();
    // The render thread gives the context away in the middle of a frame.
    void (*render_thread_released)();
    // The end of a guest frame in render-thread mode (emulation thread).
    void (*end_of_frame)();
    // The HD-texture mode changed: frame generation's journals no longer
    // describe what the surface holds.
    void (*hd_mode_changed)();
};
void gl_install_present_hooks(const GlPresentHooks* hooks);   // null: none

void gl_present_hook_startup();
void gl_present_hook_shutdown(bool with_context);
void gl_present_hook_invalidate();
bool gl_present_hook_blending_on();
void gl_present_hook_start_present_thread();
void gl_present_hook_stop_present_thread();
u32 gl_present_hook_slot_framebuffer();
bool gl_present_hook_frame_timing_wanted();
void gl_present_hook_render_thread_released();
void gl_present_hook_end_of_frame();
void gl_present_hook_hd_mode_changed();
