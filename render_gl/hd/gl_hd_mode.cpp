// Switching the HD-texture mode. While it is on the software rasteriser
// draws everything into the CPU copy in its exact 1x mode and the GPU copy
// only presents, so the switch moves the authority: on, the CPU copy first
// takes what only the GPU drew; off, the GPU copy is rebuilt from the CPU
// copy, which the GPU never read back meanwhile.
#include "render_gl/hd/gl_hd_mode.h"

#include <atomic>

#include "gpu/renderer/hd_port.h"
#include "render_gl/context/gl_context.h"
#include "render_gl/context/gl_present_hooks.h"
#include "render_gl/draw/gl_batch.h"
#include "render_gl/gl_frame.h"
#include "render_gl/hd/gl_hd_textures.h"
#include "render_gl/hd/gl_texture_banks.h"
#include "render_gl/ring/gl_rt_mode.h"
#include "render_gl/vram/gl_coherence.h"
#include "render_gl/wide/gl_wide.h"

namespace {
// Read by the emulation thread's recording decisions and by the render
// thread's draw path; switched only while the render thread is parked.
std::atomic<int> s_mode{0};
std::atomic<bool> s_deferred{false};
std::atomic<bool> s_upload_active{false};

void forget_gpu_drawing() {
    gl_coherence.gpu_newer = false;
    gl_coherence.readback_rect.valid = 0;
}
}  // namespace

int gl_hd_texture_mode() { return s_mode.load(std::memory_order_relaxed); }
bool gl_hd_upload_active() { return s_upload_active.load(std::memory_order_relaxed); }
void gl_set_hd_upload_active(bool on) { s_upload_active.store(on, std::memory_order_relaxed); }
bool gl_hd_mode_deferred() { return s_deferred.load(std::memory_order_relaxed); }
void gl_hd_mode_reset_upload() { s_upload_active.store(false, std::memory_order_relaxed); }

void gl_vram_write_notify(i32 kind, i32 x, i32 y, i32 w, i32 h, i32 sx, i32 sy) {
    switch (kind) {
    case 1: return hd_note_vram_upload(x, y, w, h, nullptr);   // the packs read the block from VRAM
    case 2: return hd_note_transfer_begin(x, y, w, h);
    case 3: return hd_note_vram_copy(sx, sy, x, y, w, h);
    case 4: return hd_finish_vram_copy();
    default: return hd_note_vram_write(x, y, w, h);
    }
}

void set_hd_texture_mode(int mode) {
    gl_full_sync_internal("set_hd_texture_mode");
    s_deferred.store(false, std::memory_order_relaxed);
    const bool on = mode != 0, was = gl_hd_texture_mode() != 0;
    if (!was && on && gl_pipeline_ready() && gl_hd_upload_active()) {
        s_deferred.store(true, std::memory_order_relaxed);
        return;
    }
    if (on == was) return;
    gl_present_hook_hd_mode_changed();
    if (gl_pipeline_ready()) {
        gl_flush_batches();
        gl_flush_wide_queue();
        gl_upload_cpu_writes();
        if (!on) {
            s_mode.store(0, std::memory_order_relaxed);
            restage_vram_after_savestate();
            // The surface now holds the CPU copy; the raw texture took it too.
            gl_coherence.raw_stale_rect.valid = 0;
            forget_gpu_drawing();
            return;
        }
        gl_read_back_vram();
    }
    s_mode.store(on ? 1 : 0, std::memory_order_relaxed);
    forget_gpu_drawing();
    if (on) gl_bank_deselect();
}
