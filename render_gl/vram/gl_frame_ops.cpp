// What the frame pump, the state-load path and the netplay set-up ask of
// the two VRAM copies.
#include "gpu/renderer/hd_port.h"
#include "render_gl/context/gl_backend.h"
#include "render_gl/context/gl_context.h"
#include "render_gl/context/gl_present_hooks.h"
#include "render_gl/draw/gl_batch.h"
#include "render_gl/gl_frame.h"
#include "render_gl/gl_options.h"
#include "render_gl/hd/gl_hd_textures.h"
#include "gpu/commands/gpu.h"
#include "render_gl/ring/gl_rt_mode.h"
#include "render_gl/vram/gl_coherence.h"

void sync_cpu() {
    gl_full_sync_internal("sync_cpu");
    gl_read_back_vram();
}

void flush_cpu_uploads() {
    gl_full_sync_internal("flush_cpu_uploads");
    if (!gl_pipeline_ready()) return;
    // The upload flushes batches only when rectangles are queued; this call covers an empty queue
    // too.
    gl_flush_batches();
    gl_upload_cpu_writes();
}

void invalidate_present() {
    gl_full_sync_internal("invalidate_present");
    gl_mark_all_tiles();
    gl_present_hook_invalidate();
}

// Answers 1 only in dual raster or the HD-texture mode, after dropping the pending read-back;
// otherwise 0, even when the upload ran.
i32 restage_vram_after_savestate() {
    gl_full_sync_internal("restage_vram_after_savestate");
    hd_restage_after_savestate();
    if (!gl_pipeline_ready() || !gl_current_vram()) return 0;
    GlCoherence& c = gl_coherence;
    // The whole VRAM is queued below, which covers any rectangle dropped here.
    c.queued = 0;
    c.region_24bit.valid = 0;
    c.display_24bit = false;
    gl_queue_cpu_write_rect(0, 0, 1023, 511);
    gl_upload_cpu_writes();
    // The 24-bit state from before the load was cleared for the full upload; it is set again from
    // the loaded display mode.
    if (gpu_is_display_24bit()) {
        c.display_24bit = true;
        gl_note_24bit_display_region();
    }
    if (!c.dual_raster && !gl_hd_texture_mode()) return 0;
    c.gpu_newer = false;
    c.readback_rect.valid = 0;
    return 1;
}

void set_cpu_auth_dual(bool on) {
    gl_full_sync_internal("set_cpu_auth_dual");
    gl_coherence.dual_raster = on;
    if (!on) return;
    // Drawing not yet read back is dropped, so it cannot later overwrite the CPU copy.
    gl_coherence.gpu_newer = false;
    gl_coherence.readback_rect.valid = 0;
}

bool gl_get_cpu_auth_dual() { return gl_coherence.dual_raster && gl_pipeline_ready(); }
