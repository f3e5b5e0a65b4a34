// The end of every present: the log line of a new path or rectangle, the
// host overlays over the finished picture, the present shots and the swap.
#include "gpu/renderer/present_port.h"
#include "input/menus/menu_overlay.h"
#include "present/dynres/dynres_cost_timing.h"
#include "present/framegen/framegen_plan.h"
#include "present/effects/post_effects.h"
#include "present/host/present_host.h"
#include "present/path/present_path.h"
#include "present/path/present_path_internal.h"
#include "present/path/present_recorded.h"
#include "present/shots/present_shots.h"
#include "present/thread/present_thread.h"
#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_context.h"
#include "render_gl/context/gl_objects.h"
#include "render_gl/ring/gl_clock.h"
#include "render_gl/ring/gl_ring.h"
#include "render_gl/surfaces/gl_dynres.h"

#include <SDL.h>
#include <cstdio>

namespace {
struct Logged {
    i32 path, x, y, w, h;
};
constexpr Logged k_nothing_logged = {-1, -1, -1, -1, -1};
Logged s_logged = k_nothing_logged;

bool read_window_rgb(u8* rgb, i32 w, i32 h) {
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.ReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    return !gl_drain_errors();
}

// Each image, stretched over the whole window (a recorded present's own
// images during a replay).
void draw_host_overlays(i32 w, i32 h) {
    for (i32 i = 0; i < PRESENT_IMAGES; ++i) {
        const PresentOverlayImage image = present_overlay_image(i);
        if (image.pixels) present_draw_overlay(image.pixels, image.width, image.height, w, h, 0, 0, w, h);
    }
}
}  // namespace

void present_record_forget() { s_logged = k_nothing_logged; }

void present_record(i32 path, i32 src_x, i32 src_y, i32 src_w, i32 src_h, i32 rect_x, i32 rect_y, i32 rect_w,
                    i32 rect_h) {
    const Logged now = {path, rect_x, rect_y, rect_w, rect_h};
    if (now.path != s_logged.path || now.x != s_logged.x || now.y != s_logged.y || now.w != s_logged.w ||
        now.h != s_logged.h) {
        i32 w = 0, h = 0;
        gl_drawable_size(&w, &h);
        std::printf("OSTRAND_PRESENT path=%d source=%dx%d drawable=%dx%d image_rect=%d,%d,%d,%d\n", path, src_w, src_h,
                    w, h, rect_x, rect_y, rect_w, rect_h);
        std::fflush(stdout);
        s_logged = now;
    }
    // The blend present's picture mixes frames: it reuses the last real
    // frame's mask.
    if ((path == PRESENT_PATH_DISPLAY || path == PRESENT_PATH_WIDE || path == PRESENT_PATH_BLEND) &&
        post_effect_wanted())
        post_effect_chain(path != PRESENT_PATH_BLEND, 1, rect_x, rect_y, rect_w, rect_h);
}

namespace {
void finish(bool generated) {
    i32 w = 0, h = 0;
    gl_drawable_size(&w, &h);
    if (gl_objects.present_program && gl_has_context() && w > 0 && h > 0) draw_host_overlays(w, h);
    // A recorded present told the menus when it was recorded.
    if (!present_is_replaying()) menu_osd_presented();
    present_shots_run(w, h, PresentShotFrame{generated, framegen_plan_view().flips, framegen_is_enabled()},
                      read_window_rgb);
    // A real frame that arms a plan is held and shown after its in-between frames.
    if (!generated && framegen_hold_finished_frame(w, h)) return;
    present_swap_window();
}
}  // namespace

void present_finish() { finish(false); }
void present_finish_generated() { finish(true); }

// With the present thread the slot goes to it; a swap made on the render
// thread is timed for the render-cost measurement, which leaves it out.
void present_swap_window() {
    const bool render_thread = gl_ring_is_render_thread();
    const u64 t0 = render_thread ? gl_clock_now_ns() : 0;
    const u64 ticks0 = SDL_GetPerformanceCounter();
    if (present_thread_active()) present_thread_swap();
    else if (SDL_Window* window = gl_context_window()) SDL_GL_SwapWindow(window);
    // The host leaves swap time out of a frame's busy time.
    gl_dynres_add_swap(SDL_GetPerformanceCounter() - ticks0);
    if (render_thread) present_note_render_thread_swap(gl_clock_now_ns() - t0);
}
