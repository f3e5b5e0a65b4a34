/*
 * Connects the present path to the renderer through two tables of functions, and holds the one
 * memory of the last present that the path's other code edits through present_path_state. The
 * start-up, shutdown and invalidation hooks each reset a different part of that memory, together
 * with the blend state.
 */
#include "present/path/present_renderer_hooks.h"

#include "present/blend/present_blend.h"
#include "present/dynres/dynres_cost_timing.h"
#include "present/effects/post_effects.h"
#include "present/framegen/framegen_control.h"
#include "present/framegen/framegen_journal.h"
#include "present/framegen/framegen_plan.h"
#include "present/path/present_path_internal.h"
#include "present/path/present_recorded.h"
#include "present/present_frame.h"
#include "present/present_setup.h"
#include "present/thread/present_thread.h"
#include "render_gl/context/gl_present_hooks.h"
#include "render_gl/ring/gl_executor.h"

namespace {
// Starts with no last path (-1) and no stored picture (kind 0).
PresentPathMemory s_memory = {-1, 0, 0, 0, {0, 0, 0, 0}, 0, 0};

void on_startup() {
    present_blend_release(false);   // the history textures are new
    s_memory.last_path = -1;
    present_record_forget();
    present_forget_texture_storage();
}

// The flag is passed on to each release: with a context GL objects can be deleted, without one
// their names can only be forgotten.
void on_shutdown(bool with_context) {
    present_blend_release(with_context);
    present_path_release(with_context);
    post_effect_release_gl(with_context);
    s_memory.last_kind = 0;
}

// The next eight presents are drawn without the skip test, each drawn one taking one off the
// count. last_kind is left as it is, so the stored picture is still known.
void on_invalidate() {
    present_blend_reset();
    s_memory.last_path = -1;
    s_memory.forced_presents = 8;
}
void set_blend_suspended(i32 suspended) { present_set_blend_suspended(suspended != 0); }

// Entering render-thread mode: the journals start afresh before the ring does.
void start_present_thread() {
    framegen_journal_reset();
    present_thread_start();
}

void render_thread_released() {
    dynres_cost_timing_interrupted();
    framegen_render_thread_released();
}
}  // namespace

const PresentPathMemory& present_path_memory() { return s_memory; }
PresentPathMemory& present_path_state() { return s_memory; }

void present_install_renderer_hooks() {
    // Filled by position, so the entries must follow the field order of the struct. Both tables
    // are static, which keeps the pointers handed over valid after this function returns.
    static const GlPresentHooks hooks = {on_startup,
                                         on_shutdown,
                                         on_invalidate,
                                         present_blend_enabled,
                                         start_present_thread,
                                         present_thread_stop,
                                         present_current_slot_framebuffer,
                                         dynres_cost_timing_wanted,
                                         render_thread_released,
                                         framegen_note_end_of_frame,
                                         framegen_journal_request_reset};
    gl_install_present_hooks(&hooks);
    static const GlRingPresentHooks ring = {set_blend_suspended,          present_oversize_replay,
                                            dynres_cost_timing_record,    dynres_cost_timing_end_frame,
                                            framegen_journal_observe,     framegen_plan_at_present,
                                            framegen_generate_frames};
    gl_ring_install_present_hooks(&ring);
}
