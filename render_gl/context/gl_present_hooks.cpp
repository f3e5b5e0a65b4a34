/*
 * Forwards the renderer's calls to the present path through one stored set of function pointers,
 * so that the renderer needs no direct link to the code above it. An entry left null turns its
 * call into a no-op, and a query then answers false or 0.
 */
#include "render_gl/context/gl_present_hooks.h"

namespace {
GlPresentHooks s_hooks;
}  // namespace

// The set is copied, so the caller's struct need not live on; installing again replaces every
// entry.
void gl_install_present_hooks(const GlPresentHooks* hooks) { s_hooks = hooks ? *hooks : GlPresentHooks{}; }

void gl_present_hook_startup() {
    if (s_hooks.on_startup) s_hooks.on_startup();
}
void gl_present_hook_shutdown(bool with_context) {
    if (s_hooks.on_shutdown) s_hooks.on_shutdown(with_context);
}
void gl_present_hook_invalidate() {
    if (s_hooks.on_invalidate) s_hooks.on_invalidate();
}
bool gl_present_hook_blending_on() { return s_hooks.blending_on && s_hooks.blending_on(); }
void gl_present_hook_start_present_thread() {
    if (s_hooks.start_present_thread) s_hooks.start_present_thread();
}
void gl_present_hook_stop_present_thread() {
    if (s_hooks.stop_present_thread) s_hooks.stop_present_thread();
}
// With 0, the framebuffer wrapper falls back to its own stored slot.
u32 gl_present_hook_slot_framebuffer() { return s_hooks.slot_framebuffer ? s_hooks.slot_framebuffer() : 0; }
bool gl_present_hook_frame_timing_wanted() { return s_hooks.frame_timing_wanted && s_hooks.frame_timing_wanted(); }
void gl_present_hook_render_thread_released() {
    if (s_hooks.render_thread_released) s_hooks.render_thread_released();
}

void gl_present_hook_end_of_frame() {
    if (s_hooks.end_of_frame) s_hooks.end_of_frame();
}

void gl_present_hook_hd_mode_changed() {
    if (s_hooks.hd_mode_changed) s_hooks.hd_mode_changed();
}
