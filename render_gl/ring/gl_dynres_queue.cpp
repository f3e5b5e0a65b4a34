/*
 * Records a level change together with the display state of the moment, for replay on the render
 * thread. The recording mirror takes the new level only after the commit, so a failed reservation
 * leaves it at the last level recorded.
 */
#include "render_gl/ring/gl_dynres_queue.h"

#include "gpu/commands/gpu.h"
#include "gpu/widescreen/display_info.h"
#include "render_gl/gl_render_thread.h"
#include "render_gl/ring/gl_recording.h"
#include "render_gl/ring/gl_ring.h"
#include "render_gl/ring/gl_ring_ops.h"
#include "render_gl/ring/gl_rt_mode.h"

i32 dynres_queue_level(i32 level) {
    if (!gl_is_render_thread_mode() || gl_ring_is_render_thread() || gl_ring_is_sync_held()) return 0;
    if (gpu_is_display_24bit()) {
        gl_full_sync_internal("depth24");
        return 0;
    }
    GlRecordingMirrors mirrors = gl_recording_mirrors();
    if (level == mirrors.scale) return 1;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    // Six 32-bit words make the 24 bytes; the executor reads them back in this order.
    u32* p = static_cast<u32*>(gl_ring_reserve(GL_OP_DYNRES_LEVEL, 0, 24));
    if (!p) {
        gl_full_sync_internal("dyn_step");
        return 0;
    }
    p[0] = (u32)level, p[1] = d.disabled ? 1u : 0u;
    p[2] = (u32)d.display_x, p[3] = (u32)d.display_y, p[4] = (u32)d.width, p[5] = (u32)d.height;
    gl_ring_commit();
    mirrors.scale = level;
    gl_recording_set_mirrors(mirrors);
    return 1;
}
