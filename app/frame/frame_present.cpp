// The frame pump's second half: fast-forward and load acceleration decide
// whether this frame is waited for and shown, the pacer waits for the frame
// deadline, the pads are sampled once more just before the present, and the
// guest's display is shown: through the OpenGL presenter when it runs,
// otherwise as a CPU picture through SDL's 2D renderer.
#include "app/dynres/dynres_host.h"
#include "app/frame/display_aspect.h"
#include "app/diag/frame_diag.h"
#include "app/frame/frame_pump_internal.h"
#include "app/host/host_window.h"
#include "app/frame/pacing.h"
#include "app/frame/present_image.h"
#include "app/frame/present_rect.h"
#include "app/options/run_options.h"
#include "devices/mdec.h"
#include "diag/present_timing.h"
#include "diag/trace.h"
#include "gpu/widescreen/display_info.h"
#include "gpu/commands/gpu.h"
#include "gpu/renderer/renderer.h"
#include "gpu/widescreen/widescreen.h"
#include "input/mapping/host_keymap.h"
#include "input/host/input_host.h"
#include "input/host/input_mouse.h"
#include "input/host/input_sampling.h"
#include "input/mapping/keybind.h"
#include "input/menus/menu_events.h"
#include "input/menus/menu_hotkeys.h"
#include "input/menus/savestate_menu_loop.h"
#include "present/png_write.h"
#include "present/present_frame.h"
#include "render_gl/gl_frame.h"
#include "savestate/netplay/rewind_osd.h"
#include "savestate/slots/savestate_menu.h"
#include "core/exc/savestate_port.h"
#include "savestate/selfcheck_frame.h"

#include <SDL.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

namespace {
constexpr u64 k_slow_present_ns = 251000000;   // a present this long counts as slow
constexpr u64 k_slow_presents_to_drop = 3;
constexpr u32 k_accel_present_every = 30;

std::atomic<u64> s_slow_presents{0};
std::atomic<bool> s_vsync_dropped{false};
// Opaque black pixels for the guard row under the picture; it only grows, to the widest picture
// shown so far.
std::vector<u32> s_black_row;
SDL_Texture* s_scaled_texture = nullptr;   // the texture the scale mode was set on

// Shortened waits use the same pacer as normal frames but, unlike normal_pacing, are not reported
// to dynamic resolution or the frame diagnostics.
void wait_for(double interval_ms) {
    present_pacer_wait(&pump_state().pacer, interval_ms);
    trace_mark_present_stage(PRESENT_PACED);
}

// The Turbo key (while the window has focus), the fast-forward lock or the
// pad's fast-forward binding.
bool fast_forward_held() {
    SDL_Window* window = host_game_window();
    bool key = false;
    // With no window the keyboard is read as if focused. The lock and the pad binding count
    // without focus.
    if (!window || (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS)) {
        u8 state[INPUT_KEY_STATE_SIZE];
        keybind_filter_key_state(input_host().keyboard_state(), state);
        key = menu_host_key_held(HOST_ACTION_TURBO, state, (u32)SDL_GetModState());
    }
    return key || menu_fast_forward_locked() || input_pad_hotkey_pressed(2, host_run_options().hotkey_fast_forward);
}

// Fast-forward divides the wait by its speed and shows every 2nd frame
// (speeds 2..4) or every 4th (faster, or unlimited). False: skip the present.
bool fast_forward(double interval) {
    PumpState& s = pump_state();
    const i32 speed = menu_fast_forward_speed();   // -1: unlimited
    s.fast = true;
    // One notice per stretch of fast-forward: pump_pace_and_present clears the flag on the first
    // frame without it. The lock shows none here.
    if (!s.ff_notice_shown) {
        s.ff_notice_shown = true;
        if (!menu_fast_forward_locked()) {
            char text[32];
            if (speed < 0) std::snprintf(text, sizeof text, "Fast forward: max");
            else std::snprintf(text, sizeof text, "Fast forward: %dx", speed);
            menu_notice(text, 900);
        }
    }
    // The wait comes before the skip decision, so skipped frames are paced too: 16.7 ms at speed 4
    // waits about 4.2 ms. Unlimited speed (-1) does not wait at all.
    if (speed >= 2 && interval > 0.0) wait_for(interval / speed);
    const u32 every = speed >= 2 && speed <= 4 ? 2 : 4;
    // The counter starts from 0 and steps first, so at speed 2 the first fast frame is skipped and
    // the second shown.
    s.ff_skip = (s.ff_skip + 1) % every;
    return s.ff_skip == 0;
}

// Load acceleration divides the wait by its multiplier and shows every
// 30th accelerated frame.
bool accelerate(double interval) {
    PumpState& s = pump_state();
    const i32 multiplier = host_run_options().load_accel_multiplier;
    if (multiplier >= 2 && interval > 0.0) wait_for(interval / multiplier);
    // Steps from 0 through 29 and back, so 29 frames are skipped before one is shown. Unlike
    // ff_skip, it is not cleared by pump_pace_and_present when acceleration stops.
    s.accel_skip = (s.accel_skip + 1) % k_accel_present_every;
    return s.accel_skip == 0;
}

void normal_pacing(double interval) {
    const HostPumpOps& ops = pump_ops();
    const u64 t0 = ops.now_ns();
    present_pacer_wait(&pump_state().pacer, interval);
    // Nanoseconds, as the diagnostics below take them. For dynamic resolution 5,000,000 ns at a 10
    // MHz counter becomes 50,000 ticks.
    const u64 spent = ops.now_ns() - t0;
    // The feed counts in performance-counter ticks.
    if (host_dynres_enabled()) host_dynres_add_pacer_wait((u64)((double)spent * (double)SDL_GetPerformanceFrequency() / 1e9));
    host_perf_diag_add(FRAME_DIAG_PACER_WAIT, spent);
    trace_mark_present_stage(PRESENT_PACED);
}

// The freshest input for the next emulated frame; false when the event
// handling ended the frame.
bool low_latency_repoll() {
    SDL_GameControllerUpdate();
    // Captured mouse input needs the events handled in full, which can open the save-state menu or
    // end the frame. The capture decision is therefore made again afterwards. Without capture,
    // pumping is enough to refresh SDL's device state, and the events stay queued.
    if (input_mouse_capture_active()) {
        pump_mouse_capture_decision();
        if (!menu_process_events()) return false;
        if (savestate_menu_is_open()) menu_run_savestate_menu();
        pump_mouse_capture_decision();
    } else {
        SDL_PumpEvents();
    }
    input_sample_pads();
    input_apply_hold_pads();
    trace_present_restamp_begin();
    return true;
}

// Reads back the renderer's output at its real pixel size, as tightly packed RGB. It has to run
// before the present, since SDL does not keep the back buffer's contents after it.
bool write_screenshot(SDL_Renderer* r, const char* path) {
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(r, &w, &h) != 0 || w < 1 || h < 1) return false;
    std::vector<u8> rgb((size_t)w * h * 3);
    if (SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), w * 3) != 0) return false;
    return png_write_rgb_file(path, rgb.data(), (u32)w, (u32)h);
}

// The present itself: a pending screenshot of what is about to be shown,
// the swap, and the slow-present rule (three presents of 251 ms or more
// turn the renderer's vsync off for the run).
void finish_sdl_present(SDL_Renderer* r) {
    char path[512];
    // A failed write is completed too, so the requester sees the counter move either way. The work
    // is done before the clock starts, so writing the file cannot count as a slow present.
    if (host_take_screenshot_request(path, (i32)sizeof path)) host_complete_screenshot(write_screenshot(r, path));
    const HostPumpOps& ops = pump_ops();
    const u64 t0 = ops.now_ns();
    ops.render_present(r);
    if (ops.now_ns() - t0 < k_slow_present_ns || s_vsync_dropped.load(std::memory_order_relaxed)) return;
    // The slow presents need not follow one another. If turning vsync off fails, the count stays
    // above the limit and every later slow present tries again.
    if (s_slow_presents.fetch_add(1, std::memory_order_relaxed) + 1 < k_slow_presents_to_drop) return;
    if (ops.set_vsync(r, 0) == 0) {
        s_vsync_dropped.store(true, std::memory_order_relaxed);
        pacing_set_vsync_dropped(true);
    }
}

bool present_blank_frame(bool gl) {
    PumpState& s = pump_state();
    host_smooth_forget();
    // A disabled or empty display is painted black once, then left alone until a picture is shown
    // or a present is forced.
    if (s.blank_shown && !s.force_present) return false;
    s.blank_shown = true;
    s.force_present = false;
    if (gl) {
        present_blank();
        return true;
    }
    if (host_sw_present_prepare() != 0) return true;
    SDL_Renderer* r = host_present_renderer();
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    menu_blit_overlays(r);
    finish_sdl_present(r);
    return true;
}

// The CPU picture of the display into the present buffer; its size out.
struct CpuImage {
    i32 w, h;
    bool widened;   // the native-wide image was produced
};
CpuImage build_cpu_image(const GpuDisplayInfo& d, bool gl, bool native_wide, i32 present_w, i32 lines) {
    const RunOptions& o = host_run_options();
    u32* buf = host_present_buffer();
    if (native_wide) {
        const i32 rs = std::max<i32>(1, (i32)renderer_get_scale());
        // The renderer's scale is not capped here, while present_picture reserves room for at most
        // 4 by 4. A larger scale may not fit; then, as when the renderer returns no lines, the
        // display is built at its normal width.
        if ((size_t)present_w * rs * d.height * rs <= host_present_buffer_capacity()) {
            const i32 got = renderer_render_wide_display(buf, present_w * rs * 4, d.display_x, d.display_y, d.height);
            if (got >= 1) return CpuImage{present_w * rs, got, true};
        }
    }
    // Only the SDL path upscales here, and not for 24-bit pictures. A 320x240 display with a
    // requested scale of 5 is capped at 4 and becomes 1280x960, which the reservation covers.
    const i32 cpu_scale = !gl && o.requested_scale >= 2 && !d.depth24 ? std::min(o.requested_scale, 4) : 1;
    if (cpu_scale >= 2) {
        renderer_render_display_hires(buf, d.width * cpu_scale * 4, d.display_x, d.display_y, d.width, d.height);
        return CpuImage{d.width * cpu_scale, d.height * cpu_scale, false};
    }
    // The height is the line count chosen by present_picture, which can differ from d.height; the
    // buffer was reserved for the larger of the two.
    if (d.depth24) {
        host_convert_24bit_display(&d, buf, d.width);
        return CpuImage{d.width, lines, false};
    }
    for (i32 y = 0; y < d.height; ++y) gpu_get_display_row_argb(&d, (u32)y, buf + (size_t)y * d.width, (u32)d.width);
    return CpuImage{d.width, d.height, false};
}

// Uploads the picture (with a black row under it, so linear filtering never
// reads stale texels) and draws it into the letter-boxed rectangle.
bool show_through_sdl(const GpuDisplayInfo& d, const CpuImage& img, bool keep_43, i32 lines) {
    // Preparing comes first because the texture needs the renderer. The second call then makes
    // sure the texture holds this picture, so the pointer is fetched only after both.
    if (host_sw_present_prepare() != 0 || host_present_texture_ensure(img.w, img.h) != 0) return false;
    SDL_Renderer* r = host_present_renderer();
    SDL_Texture* t = host_present_texture();
    const SDL_Rect src{0, 0, img.w, img.h};
    SDL_UpdateTexture(t, &src, host_present_buffer(), img.w * 4);
    trace_gpu_timeline_event(6, d.display_x, d.display_y);
    i32 tex_w = 0, tex_h = 0;
    host_present_texture_size(&tex_w, &tex_h);
    const i32 scale = host_present_scale();
    if (img.w >= 1 && img.h >= 1 && img.h < std::min(576 * scale, tex_h)) {
        if ((i32)s_black_row.size() < img.w) s_black_row.assign((size_t)img.w, 0xFF000000u);
        const SDL_Rect row{0, img.h, img.w, 1};
        SDL_UpdateTexture(t, &row, s_black_row.data(), img.w * 4);
    }

    PresentRectInput in{scale, host_present_width(), keep_43, lines, 0, 0, host_run_options().aspect_w,
                        host_run_options().aspect_h, 0, 0, false};
    PresentRect dst;
    SDL_GetRendererOutputSize(r, &in.output_w, &in.output_h);
    if (in.output_w >= 1 && in.output_h >= 1) {
        int lw = 0, lh = 0;
        SDL_RenderGetLogicalSize(r, &lw, &lh);
        // The rectangle is computed in real output pixels, so the logical size set at creation has
        // to go, or SDL would scale the rectangle a second time.
        if (lw || lh) SDL_RenderSetLogicalSize(r, 0, 0);
        host_present_output_overrides(&in.override_w, &in.override_h, &in.fill);
        dst = host_present_output_rect(in);
    } else {
        dst = host_present_logical_rect(in);
    }

    PumpState& s = pump_state();
    const i32 mode = host_run_options().texture_filter != 0 && !d.depth24 ? SDL_ScaleModeLinear : SDL_ScaleModeNearest;
    // The scale mode belongs to the texture, so a replaced texture needs it set again even when
    // the wanted mode is unchanged.
    if (mode != s.scale_mode || t != s_scaled_texture) {
        SDL_SetTextureScaleMode(t, (SDL_ScaleMode)mode);
        s.scale_mode = mode;
        s_scaled_texture = t;
    }
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    const SDL_Rect to{dst.x, dst.y, dst.w, dst.h};
    SDL_RenderCopy(r, t, &src, &to);
    // Drawn after the picture so that overlays lie on top, and before finish_sdl_present so that a
    // screenshot includes them.
    menu_blit_overlays(r);
    s.last = HostLastPresent{src.x, src.y, src.w, src.h, to.x, to.y, to.w, to.h, true};
    trace_mark_present_stage(PRESENT_SWAP_BEGIN);
    finish_sdl_present(r);
    trace_mark_present_stage(PRESENT_SWAP_END);
    return true;
}

bool present_picture(const GpuDisplayInfo& d, bool gl) {
    const RunOptions& o = host_run_options();
    const bool depth24 = d.depth24 != 0;
    const i32 lines = d.frame_lines && depth24 ? d.frame_lines : d.height;
    const bool waiting = host_display_waits_for_game_entry();
    // These frames keep 4:3 whatever the configured aspect: 24-bit pictures, frames before game
    // entry and those the widescreen engine marks as 4:3.
    const bool keep_43 = depth24 || waiting || ws_is_native_43_frame();
    if (gl) present_set_blend_suspended(keep_43 || mdec_is_recently_active(2));
    const bool native_wide = !keep_43 && !waiting && ws_is_native_wide_frame() && renderer_has_wide_display();
    const i32 present_w = native_wide ? d.width + ws_get_nw_extra_total() : d.width;
    // Reserves for the largest picture build_cpu_image may make within scale 4, before the path is
    // chosen: 320x240 at scale 2 needs 320 * 240 * 4 = 307,200 pixels.
    const i32 s = std::clamp<i32>(std::max<i32>((i32)renderer_get_scale(), o.requested_scale), 1, 4);
    if (!host_present_buffer_reserve((size_t)present_w * std::max(d.height, lines) * s * s)) return true;
    // With a vertical split that lacks its own projection, the mode last applied decides, not the
    // switch. The switch alone can be on while mode 2 is not in force.
    bool wide_keep = o.vertical_split && !o.split_projection ? host_display_last_mode() == 2 : host_widescreen_on();
    if (waiting) wide_keep = false;

    // The OpenGL presenter can show the display without a CPU picture. A forced CPU present,
    // 24-bit colour or a failed wide present goes on to the CPU path below.
    if (gl && !o.cpu_present_forced && !depth24) {
        if (!native_wide) {
            present_oversize(d.display_x, d.display_y, d.width, d.height, o.texture_filter, keep_43 || wide_keep);
            return true;
        }
        if (present_oversize_wide(d.display_x, d.display_y, d.height, o.texture_filter)) return true;
    }
    // Brings what only the GPU drew back into VRAM before the CPU picture is read from it.
    if (gl && !depth24) sync_cpu();
    const CpuImage img = build_cpu_image(d, gl, native_wide, present_w, lines);
    // If the wide image could not be built, the normal-width one is held at 4:3 instead of being
    // stretched over the wide area.
    const bool keep_43_image = keep_43 || (wide_keep && !img.widened);
    if (gl) {
        set_fmv_filter(o.fmv_filter);
        present_d24(depth24);
        present(host_present_buffer(), img.w, img.h, o.texture_filter, keep_43_image, 0);
        return true;
    }
    const bool plain = !keep_43 && !depth24;
    host_smooth_60fps(host_present_buffer(), img.w, img.h, plain);
    // Blending is left out when 60 fps smoothing is on, and the width test also excludes upscaled
    // pictures.
    if (host_frame_blend_enabled() && !img.widened && !depth24 && img.w == d.width && !o.smooth_60fps)
        host_frame_blend(host_present_buffer(), (size_t)img.w * img.h);
    return show_through_sdl(d, img, keep_43_image, lines);
}

bool present_frame() {
    PumpState& s = pump_state();
    const bool gl = host_gl_started();
    if (s.force_present && gl) flush_cpu_uploads();
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    // Told about every frame that gets this far, blank ones included, so it sits before the early
    // return.
    host_display_24bit_transition(d.depth24 != 0);
    if (d.disabled || d.width <= 0 || d.height <= 0) return present_blank_frame(gl);
    s.blank_shown = false;
    s.force_present = false;
    return present_picture(d, gl);
}
}  // namespace

// Decides first whether the frame is shown, then waits, samples input and presents. False means
// the frame ended without a present. Skipped frames return before the input repoll and leave a
// forced present pending.
bool pump_pace_and_present(bool accelerated) {
    const RunOptions& o = host_run_options();
    pacing_sync_host_refresh(false, false);
    const double interval = pacing_interval_ms();
    const bool ff = fast_forward_held();
    if (ff) {
        if (!fast_forward(interval)) return false;
    } else {
        pump_state().ff_skip = 0;
        pump_state().ff_notice_shown = false;
    }
    // A frame that is both fast and accelerated must pass both counters. At speed 2 that shows one
    // in 2 * 30 = 60 frames.
    if (accelerated && !accelerate(interval)) return false;
    // Fast and accelerated frames have already done their own, shorter wait, so the full one is
    // kept from them.
    if (!rollback_selfcheck_is_busy() && !ff && !accelerated && pacing_enabled()) normal_pacing(interval);
    // Placed after the wait so that the pads are read as late as possible before the present.
    if (o.low_latency_input && !rollback_selfcheck_in_window() && !low_latency_repoll()) return false;
    // Checked after pacing, so a held frame still takes its normal time and only the picture is
    // left out.
    if (gpu_take_24bit_hold()) return false;
    return present_frame();
}

void pump_present_reset() {
    s_slow_presents.store(0);
    s_vsync_dropped.store(false);
    pacing_set_vsync_dropped(false);
    // A new texture may get the old one's address, so the remembered pointer must not outlive the
    // reset.
    s_scaled_texture = nullptr;
    host_present_image_reset();
}

const HostLastPresent& host_last_present() { return pump_state().last; }
u64 host_present_slow_count() { return s_slow_presents.load(std::memory_order_relaxed); }
bool host_present_vsync_dropped() { return s_vsync_dropped.load(std::memory_order_relaxed); }

// Clearing blank_shown and setting force_present makes the next frame that reaches present_frame
// draw again, even if the display is still blank.
void host_pump_force_present() {
    pump_state().blank_shown = false;
    pump_state().force_present = true;
}

void host_pump_reset_video_hold(bool depth24_now) { host_display24_reset(depth24_now); }

void host_pump_restart_pacing() { pump_state().pacer.deadline = 0; }
