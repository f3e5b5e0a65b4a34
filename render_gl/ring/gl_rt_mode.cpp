// Render-thread mode: entering and leaving it, the full sync, the end of a
// frame and the context hand-over. Emulation thread, except the context
// callback, which both threads run.
#include "render_gl/ring/gl_rt_mode.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "core/exc/savestate_port.h"
#include "gpu/commands/gpu.h"
#include "gpu/renderer/hd_port.h"
#include "gpu/renderer/renderer.h"
#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_backend.h"
#include "render_gl/context/gl_context.h"
#include "render_gl/context/gl_present_hooks.h"
#include "render_gl/draw/gl_batch.h"
#include "render_gl/gl_frame.h"
#include "render_gl/gl_render_thread.h"
#include "render_gl/hd/gl_hd_mode.h"
#include "render_gl/hd/gl_hd_textures.h"
#include "render_gl/ring/gl_executor.h"
#include "render_gl/ring/gl_recording.h"
#include "render_gl/ring/gl_ring.h"
#include "render_gl/ring/gl_ring_ops.h"
#include "render_gl/surfaces/gl_surfaces.h"
#include "render_gl/vram/gl_coherence.h"

namespace {
constexpr size_t k_vram_bytes = 1024 * 512 * 2;
constexpr u64 k_ring_bytes = 0x2000000;

std::atomic<u8> s_mode{0};
u16* s_emulator_vram = nullptr;
u16* s_render_copy = nullptr;

// The current CPU copy for the renderer and the software rasteriser.
void make_current(u16* vram) {
    gl_set_current_vram(vram);
    hd_port_set_vram(vram);
}

// The mirrors follow the live renderer: its effective scale (the wide
// mirrors follow the recorded wide calls themselves).
void refresh_mirrors() {
    GlRecordingMirrors m = gl_recording_mirrors();
    m.scale = (i32)gl_get_scale();
    gl_recording_set_mirrors(m);
}

i32 frames_in_flight(i32 frames) { return std::clamp(frames, 1, 8); }

// What the render thread wrote into the render copy since it last took it:
// CPU writes (uploads, pokes, software-drawn primitives) and read-backs.
VramRect s_written = {0, 0, 0, 0, 0};

// The emulator's VRAM takes the render thread's work. In the HD-texture
// mode the CPU copy is the authority and goes over whole; otherwise only
// what the render thread wrote into it, so that the emulation thread
// finds its own uploads and pokes there (the end of the frame copies the
// other way, whole).
void copy_back() {
    if (!s_emulator_vram || !s_render_copy) return;
    if (gl_hd_texture_mode()) {
        std::memcpy(s_emulator_vram, s_render_copy, k_vram_bytes);
    } else if (s_written.valid) {
        const size_t offset = (size_t)s_written.x0, width = (size_t)(s_written.x1 - s_written.x0 + 1) * 2;
        for (i32 y = s_written.y0; y <= s_written.y1; ++y)
            std::memcpy(s_emulator_vram + (size_t)y * 1024 + offset, s_render_copy + (size_t)y * 1024 + offset, width);
    }
    s_written.valid = 0;
}

void record_end_frame() {
    if (u32* p = static_cast<u32*>(gl_ring_reserve(GL_OP_END_FRAME, 0, 4))) {
        *p = 0;
        gl_ring_commit();
    }
}
}  // namespace

bool gl_is_render_thread_mode(void) { return s_mode.load(std::memory_order_relaxed) != 0; }

bool gl_rt_preconditions_hold() {
    return gl_pipeline_ready() && gl_has_context() && !gl_coherence.display_24bit && !gl_coherence.dual_raster &&
           !(gl_hd_texture_mode() && gl_hd_upload_active()) && !gpu_is_display_24bit() &&
           !gl_present_hook_blending_on() && !netplay_is_active() &&
           renderer_get_type() == RENDERER_OPENGL;
}

u16* gl_rt_emulator_vram() { return gl_is_render_thread_mode() ? s_emulator_vram : nullptr; }
void gl_rt_set_emulator_vram(u16* vram) { s_emulator_vram = vram; }
u16* gl_rt_render_copy() { return s_render_copy; }

void gl_rt_note_render_copy_write(i32 x0, i32 y0, i32 x1, i32 y1) {
    if (gl_is_render_thread_mode() && gl_ring_is_render_thread()) gl_vram_rect_include(&s_written, x0, y0, x1, y1);
}

const RendererBackend* gl_rt_active_backend() {
    return gl_is_render_thread_mode() ? gl_recording_backend() : gl_direct_backend();
}

void gl_full_sync_internal(const char* reason) {
    if (!gl_is_render_thread_mode() || gl_ring_is_render_thread() || gl_ring_is_sync_held()) return;
    gl_ring_sync(reason);
    copy_back();
    make_current(s_emulator_vram);
}

void gl_full_sync(const char* reason) { gl_full_sync_internal(reason); }

i32 gl_ring_context_switch(u64, i32 acquire) {
    SDL_Window* window = gl_context_window();
    if (acquire) return SDL_GL_MakeCurrent(window, static_cast<SDL_GLContext>(gl_context_handle())) == 0 ? 1 : 0;
    // Told while the context is still current: a held frame is shown first.
    if (gl_ring_is_render_thread()) gl_present_hook_render_thread_released();
    if (gl.Flush) gl.Flush();
    SDL_GL_MakeCurrent(window, nullptr);
    return 1;
}

i32 gl_enter_render_thread_mode(i32 frames) {
    if (gl_is_render_thread_mode()) return 1;
    if (!gl_pipeline_ready() || !gl_has_context() || !gl_current_vram() || !gl_rt_preconditions_hold()) return 0;
    u16* copy = static_cast<u16*>(std::malloc(k_vram_bytes));
    if (!copy) return 0;
    SDL_SetHint("SDL_MAC_OPENGL_ASYNC_DISPATCH", "1");
    gl_flush_batches();
    gl_upload_cpu_writes();
    s_emulator_vram = gl_current_vram();
    std::memcpy(copy, s_emulator_vram, k_vram_bytes);
    s_render_copy = copy;
    s_written.valid = 0;
    gl_recording_forget_ws_state();
    refresh_mirrors();
    make_current(copy);
    s_mode.store(1, std::memory_order_relaxed);

    const RenderThreadConfig config = {k_ring_bytes, frames_in_flight(frames), gl_execute_ring_record,
                                       gl_ring_context_switch, 0, gl_ring_timer_step};
    gl_present_hook_start_present_thread();
    if (gl_ring_start(&config)) {
        renderer_refresh_opengl();
        return 1;
    }
    gl_present_hook_stop_present_thread();
    s_mode.store(0, std::memory_order_relaxed);
    make_current(s_emulator_vram);
    std::free(s_render_copy);
    s_render_copy = nullptr;
    return 0;
}

void gl_leave_render_thread_mode() {
    if (!gl_is_render_thread_mode()) return;
    const bool held = gl_ring_is_sync_held();
    gl_ring_stop();
    gl_present_hook_stop_present_thread();
    if (!held) copy_back();
    s_mode.store(0, std::memory_order_relaxed);
    make_current(s_emulator_vram);
    std::free(s_render_copy);
    s_render_copy = nullptr;
    renderer_refresh_opengl();
}

void gl_end_frame() {
    if (!gl_is_render_thread_mode()) return;
    const bool eligible = gl_rt_preconditions_hold();
    if (gl_ring_is_sync_held() && eligible) {
        // The render thread continues from what the emulation thread made.
        std::memcpy(s_render_copy, s_emulator_vram, k_vram_bytes);
        s_written.valid = 0;
        make_current(s_render_copy);
        refresh_mirrors();
        gl_ring_release_sync();
    } else if (!gl_ring_is_sync_held() && !eligible) {
        gl_full_sync_internal("ineligible");
    }
    gl_present_hook_end_of_frame();
    if (!gl_ring_is_sync_held() && gl_present_hook_frame_timing_wanted()) record_end_frame();
    gl_ring_mark_frame();
}
