// The level switch: drain what is pending, keep the console's pixels at 1x
// and the on-screen parts at the old level, put a surface of the new level
// in place (or keep a larger one when shrinking), spread the 1x image over
// it, draw the kept parts back rescaled, bring the native-wide surfaces
// along, shrink the scratch and install the scale. Its counters sit behind a one-byte spin lock, because the host
// reads them on the emulation thread while the render thread switches.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "gpu/widescreen/display_info.h"
#include "platform/switches.h"
#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_context.h"
#include "render_gl/context/gl_objects.h"
#include "render_gl/draw/gl_batch.h"
#include "render_gl/draw/gl_draw_state.h"
#include "render_gl/draw/gl_mask_stencil.h"
#include "render_gl/ring/gl_ring.h"
#include "render_gl/ring/gl_rt_mode.h"
#include "render_gl/gl_render_thread.h"
#include "render_gl/surfaces/gl_dynres.h"
#include "render_gl/surfaces/gl_dynres_carry.h"
#include "render_gl/surfaces/gl_dynres_internal.h"
#include "render_gl/surfaces/gl_scale.h"
#include "render_gl/surfaces/gl_surfaces.h"
#include "render_gl/vram/gl_coherence.h"
#include "render_gl/vram/gl_scratch.h"
#include "render_gl/wide/gl_wide.h"

namespace {
std::atomic<u8> s_lock{0};
DynresSwitchStats s_counters{};   // the fields from `steps` on
std::atomic<u64> s_swap_ticks{0};
std::atomic<u64> s_blend_wait_ticks{0}, s_blend_present_ticks{0}, s_blend_presents{0};
GlDynresDisplay s_snapshot{};
bool s_snapshot_valid = false;

struct Locked {
    Locked() {
        while (s_lock.exchange(1, std::memory_order_acquire) != 0) {
        }
    }
    ~Locked() { s_lock.store(0, std::memory_order_release); }
};

void count_refusal() {
    Locked lock;
    ++s_counters.refused;
}

double ms(u64 from, u64 to) { return (double)(to - from) * 1000.0 / (double)SDL_GetPerformanceFrequency(); }

// With the timing switch on, every phase ends with the GPU's work done, so
// that its time is its own.
u64 phase_end(bool timing) {
    if (timing) gl.Finish();
    return SDL_GetPerformanceCounter();
}

DynresCarry rects_to_carry(i32 old_level) {
    GlDynresDisplay d{};
    if (s_snapshot_valid && gl_ring_is_render_thread()) {
        d = s_snapshot;
    } else {
        GpuDisplayInfo info{};
        gpu_get_display_info(&info);
        d = {info.disabled, info.display_x, info.display_y, info.width, info.height};
    }
    const GlDrawState& a = gl_draw;
    return dynres_carry_rects(!d.disabled, DynresRect{d.x, d.y, d.width, d.height}, a.area_left, a.area_top,
                              a.area_right, a.area_bottom, old_level, gl_scale.gpu_max_dim);
}

// The carried rectangles' old-level blocks side by side in the scratch;
// false (nothing carried) when the scratch cannot hold them.
bool copy_rects_out(const DynresCarry& c, i32 old_level) {
    GlSurfaces& g = gl_surfaces;
    if (!c.count || !gl_ensure_scratch_texture(g.copy_scratch_texture, &g.copy_scratch_width, &g.copy_scratch_height,
                                               c.total_width, c.height, "copy/stencil scratch",
                                               &g.copy_scratch_refused))
        return false;
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, g.vram_fbo);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, g.copy_scratch_fbo);
    gl.Disable(GL_SCISSOR_TEST);
    i32 offset = 0;
    for (i32 i = 0; i < c.count; ++i) {
        const DynresRect& r = c.rects[i];
        gl.BlitFramebuffer(r.x * old_level, r.y * old_level, (r.x + r.w) * old_level, (r.y + r.h) * old_level, offset,
                           0, offset + r.w * old_level, r.h * old_level, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        offset += r.w * old_level;
    }
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    return true;
}

void install_surface(GLuint texture, GLuint renderbuffer, GLuint framebuffer, i32 level) {
    GlSurfaces& g = gl_surfaces;
    gl.DeleteFramebuffers(1, &g.vram_fbo);
    gl.DeleteTextures(1, &g.vram_color_texture);
    gl.DeleteRenderbuffers(1, &g.vram_depth_stencil);
    g.vram_fbo = framebuffer, g.vram_color_texture = texture, g.vram_depth_stencil = renderbuffer;
    gl_scale.allocated_scale = level;
}

// The scratch goes back to what the level needs, so that it does not keep
// a higher level's memory.
void shrink_scratch(i32 level) {
    GlSurfaces& g = gl_surfaces;
    const i32 w = level >= 3 ? std::min(1024 * level, 2048) : 1024 * level;
    const i32 h = level >= 3 ? std::min(512 * level, 2048) : 512 * level;
    if (!g.copy_scratch_texture || (g.copy_scratch_width <= w && g.copy_scratch_height <= h)) return;
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, g.copy_scratch_texture);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl.BindTexture(GL_TEXTURE_2D, 0);
    g.copy_scratch_width = w, g.copy_scratch_height = h;
}

void install_level(i32 level) {
    gl_scale.surface_scale = gl_scale.effective_scale = level;
    gl_objects.shift_surface = gl_objects.shift_effective = gl_u_shift(level);
    gl_set_draw_scale_uniforms(level);
    // The new surface's stencil knows nothing of the mask bits yet.
    gl_mask_mirror_invalidate();
    gl_mask_stencil_mark_all();
    if (gl_draw.check_mask) present_rebuild_mask_stencil();
    // Every part of the picture changed: the next display present is drawn.
    gl_mark_all_tiles();
}
}  // namespace

i32 dynres_switch_level(i32 requested) {
    GlScaleState& s = gl_scale;
    if (!s.dynres_levels || !gl_pipeline_ready() || !gl_has_context() || s.hires_window_mode) {
        count_refusal();
        return 0;
    }
    const i32 level = std::clamp(requested, 1, s.dynres_levels), old = s.surface_scale;
    if (level == old) return 1;
    if (gl_dynres.timing < 0) gl_dynres.timing = runtime_switches.dynres_timing ? 1 : 0;
    const bool timing = gl_dynres.timing == 1;
    const u64 t0 = SDL_GetPerformanceCounter();

    gl_flush_batches();
    gl_upload_cpu_writes();
    gl_flush_wide_queue();
    gl_flush_cpu_dirty_rect();
    const u64 t1 = phase_end(timing);

    // The console's pixels at 1x: the top-left texel of each block.
    GlSurfaces& g = gl_surfaces;
    const GlDynresResources& r = gl_dynres_res;
    gl_dynres_begin_pass(r.onex_framebuffer, 0, 0, 1024, 512, r.downsample_program, g.vram_color_texture);
    gl.Uniform1i(r.down_hr, 0);
    gl.Uniform1i(r.down_s, old);
    gl_dynres_end_pass();
    DynresCarry carry = rects_to_carry(old);
    if (!copy_rects_out(carry, old)) carry.count = 0;
    const u64 t2 = phase_end(timing);

    // A level the allocated surface holds (a step down, or back up to it)
    // reuses it, only its top-left part in use: repeated down-and-up steps
    // never wait for an allocation.
    if (level > s.allocated_scale) {
        GLuint texture = 0, renderbuffer = 0, framebuffer = 0;
        if (!dynres_create_vram_surface(level, &texture, &renderbuffer, &framebuffer)) {
            count_refusal();
            std::printf("corvane: dynamic resolution %dx -> %dx refused (the surface could not be allocated)\n", old,
                        level);
            return 0;
        }
        install_surface(texture, renderbuffer, framebuffer, level);
        Locked lock;
        ++s_counters.hr_reallocs;
    }

    gl_dynres_begin_pass(g.vram_fbo, 0, 0, 1024 * level, 512 * level, r.upsample_program, r.onex_texture);
    gl.Uniform1i(r.up_src, 0);
    gl.Uniform1i(r.up_s, level);
    gl_dynres_end_pass();
    const u64 t3 = phase_end(timing);

    i32 offset = 0;
    for (i32 i = 0; i < carry.count; ++i) {
        const DynresRect& c = carry.rects[i];
        dynres_rescale_rect(g.copy_scratch_texture, offset, 0, old, g.vram_fbo, c.x, c.y, c.w, c.h, level);
        offset += c.w * old;
    }
    const u64 t4 = phase_end(timing);

    const i32 wide_reallocs = gl_dynres_rescale_wide_surfaces(old, level);
    shrink_scratch(level);
    const u64 t5 = phase_end(timing);

    install_level(level);
    const u64 t6 = SDL_GetPerformanceCounter();
    DynresSwitchStats now{};
    {
        Locked lock;
        ++s_counters.steps;
        s_counters.last_from = (u32)old, s_counters.last_to = (u32)level;
        s_counters.last_ms = ms(t0, t6);
        s_counters.last_prep_ms = ms(t0, t1);
        s_counters.last_seed_ms = ms(t1, t3);
        s_counters.last_rects_ms = ms(t3, t4);
        s_counters.last_wide_ms = ms(t4, t5);
        s_counters.rects = carry.count;
        s_counters.wide_reallocs += (u64)wide_reallocs;
        now = s_counters;
    }
    if (timing)
        std::printf("corvane: dynamic resolution %dx -> %dx in %.2f ms (drain %.2f, 1x+rects %.2f, reseed %.2f, rects "
                    "back %.2f, wide %.2f)\n",
                    old, level, now.last_ms, ms(t0, t1), ms(t1, t2), ms(t2, t3), ms(t3, t4), ms(t4, t5));
    return 1;
}

void gl_dynres_apply_pending() {
    if (!gl_dynres.pending) return;
    // Only where the context is: never on the emulation thread while the
    // render thread owns it.
    if (gl_is_render_thread_mode() && !gl_ring_is_render_thread() && !gl_ring_is_sync_held()) return;
    const i32 level = gl_dynres.pending;
    gl_dynres.pending = 0;
    dynres_switch_level(level);
}

void gl_dynres_reset_counters() {
    Locked lock;
    s_counters = DynresSwitchStats{};
}

void gl_dynres_set_display_snapshot(const GlDynresDisplay* display) {
    s_snapshot_valid = display != nullptr;
    if (display) s_snapshot = *display;
}

void gl_dynres_copy_counters(DynresSwitchStats* out) {
    Locked lock;
    out->steps = s_counters.steps;
    out->refused = s_counters.refused;
    out->last_from = s_counters.last_from, out->last_to = s_counters.last_to;
    out->last_ms = s_counters.last_ms;
    out->last_prep_ms = s_counters.last_prep_ms;
    out->last_seed_ms = s_counters.last_seed_ms;
    out->last_rects_ms = s_counters.last_rects_ms;
    out->last_wide_ms = s_counters.last_wide_ms;
    out->rects = s_counters.rects;
    out->hr_reallocs = s_counters.hr_reallocs;
    out->wide_reallocs = s_counters.wide_reallocs;
}

DynresPresentTiming gl_dynres_present_timing() {
    DynresPresentTiming t{};
    t.swap_ticks = s_swap_ticks.load(std::memory_order_relaxed);
    t.first_wait_ticks = s_blend_wait_ticks.load(std::memory_order_relaxed);
    t.present_ticks = s_blend_present_ticks.load(std::memory_order_relaxed);
    t.presents = s_blend_presents.load(std::memory_order_relaxed);
    return t;
}

void gl_dynres_add_swap(u64 ticks) {
    if (gl_dynres.enabled) s_swap_ticks.fetch_add(ticks, std::memory_order_relaxed);
}

void gl_dynres_add_blend_wait(u64 ticks) {
    if (gl_dynres.enabled) s_blend_wait_ticks.fetch_add(ticks, std::memory_order_relaxed);
}

void gl_dynres_add_blend_present(u64 ticks) {
    if (!gl_dynres.enabled) return;
    s_blend_present_ticks.fetch_add(ticks, std::memory_order_relaxed);
    s_blend_presents.fetch_add(1, std::memory_order_relaxed);
}
