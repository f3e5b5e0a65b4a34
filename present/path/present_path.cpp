// The three presents of CPU-made pictures: present (an image the frame
// pump converted), present_blank (black) and present_hold_last (the last
// picture again, while a modal menu holds the guest).
#include "diag/present_timing.h"
#include "diag/trace.h"
#include "present/blend/present_blend.h"
#include "present/path/present_fit.h"
#include "present/path/present_path.h"
#include "present/path/present_path_internal.h"
#include "present/present_frame.h"
#include "present/settings/present_settings.h"
#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_context.h"
#include "render_gl/context/gl_objects.h"
#include "render_gl/gl_pipeline.h"
#include "render_gl/ring/gl_rt_mode.h"

#include <algorithm>

namespace {
// The size of the present texture's storage; 0 x 0 until it has some (a
// new pipeline makes a new texture).
i32 s_texture_w = 0, s_texture_h = 0;

void upload(const u32* pixels, i32 width, i32 height) {
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, gl_objects.present_texture);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (width != s_texture_w || height != s_texture_h) {
        gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
        s_texture_w = width, s_texture_h = height;
    } else {
        gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    }
}
}  // namespace

void present_begin_window(i32 w, i32 h, bool clear) {
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    gl.Disable(GL_SCISSOR_TEST);
    gl.Viewport(0, 0, w, h);
    if (!clear) return;
    gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    gl.Clear(GL_COLOR_BUFFER_BIT);
}

void present_finish_counted() {
    trace_mark_present_stage(PRESENT_SWAP_BEGIN);
    present_finish();
    trace_mark_present_stage(PRESENT_SWAP_END);
    ++present_path_state().presents;
}

void present_end_real(i32 path) {
    PresentPathMemory& m = present_path_state();
    if (m.forced_presents > 0) --m.forced_presents;
    m.last_path = path;
}

void present_forget_texture_storage() { s_texture_w = s_texture_h = 0; }

void present(const u32* pixels, i32 width, i32 height, i32 linear, bool fixed_4_3, i32 crop_width) {
    gl_full_sync_internal("present");
    if (!gl_pipeline_ready() || !gl_has_context()) return;
    present_blend_reset();   // blending does not carry across a CPU picture
    i32 W = 0, H = 0;
    gl_drawable_size(&W, &H);
    present_begin_window(W, H, true);
    const PresentSettings& s = present_settings();
    const PresentOutputChoice choice = present_output_choice();
    i32 x = 0, y = 0, w = 0, h = 0;
    present_fit_rect_with(W, H, fixed_4_3 ? 4 : s.aspect_num, fixed_4_3 ? 3 : s.aspect_den, choice, &x, &y, &w, &h);
    if (!choice.fill) present_fit_short_display(height, &y, &h);
    present_draw_bezel(W, H, x, y, w, h);
    float right = 1.0f;
    if (crop_width >= 1 && crop_width < width) {
        w = std::max(1, (i32)((s64)w * crop_width / width));
        right = (float)crop_width / (float)width;
    }
    const bool sized = width >= 1 && height >= 1 && pixels;
    if (sized) {
        gl.Viewport(x, y, w, h);
        upload(pixels, width, height);
        const bool smooth = linear != 0 && s.fmv_filter >= 1 && s.fmv_filter <= 3;
        const GLint filter = smooth ? GL_LINEAR : GL_NEAREST;
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

        // FMV filters 2 and 3 sharpen: sharp bilinear and bicubic.
        const bool sharpened = linear != 0 && (s.fmv_filter == 2 || s.fmv_filter == 3);
        const i32 variant = sharpened ? s.fmv_filter - 1 : 0;
        const bool scanlines = s.scanlines && h > 0;
        const bool chroma = s.chroma && s.depth24;
        const GlPresentUniforms& u = present_use_program(variant, chroma, scanlines, s.gamma);
        const float fw = (float)width, fh = (float)height;
        if (sharpened || chroma) gl.Uniform2f(u.tex_size, fw, fh);
        if (sharpened) gl.Uniform2f(u.sharp_scale, (float)w / fw, (float)h / fh);
        if (scanlines) {
            gl.Uniform1f(u.scanline_strength, s.scanline_strength);
            gl.Uniform1f(u.scanline_lines, fh);
            gl.Uniform1f(u.scanline_scale, (float)h / fh);
        }
        // A half-texel inset, the image's top at the window's top.
        const float x1 = right < 1.0f ? right - 0.5f / fw : 1.0f - 0.5f / fw;
        gl.Uniform4f(u.uv_rect, 0.5f / fw, 0.5f / fh, x1, 1.0f - 0.5f / fh);
        gl.BindVertexArray(gl_objects.present_vao);
        gl.DrawArrays(GL_TRIANGLES, 0, 3);
        gl.BindVertexArray(0);
        gl.UseProgram(0);
    }
    present_record(PRESENT_PATH_CPU, 0, 0, width, height, x, y, w, h);
    present_save_last_frame();
    present_finish_counted();
    present_end_real(PRESENT_PATH_CPU);
}

void present_blank() {
    gl_full_sync_internal("present_blank");
    if (!gl_pipeline_ready() || !gl_has_context()) return;
    present_blend_reset();
    i32 W = 0, H = 0;
    gl_drawable_size(&W, &H);
    present_begin_window(W, H, true);
    present_record(PRESENT_PATH_BLANK, 0, 0, 0, 0, 0, 0, W, H);
    present_save_last_frame();
    present_finish_counted();
    present_end_real(PRESENT_PATH_BLANK);
}

i32 present_hold_last() {
    gl_full_sync_internal("present_hold_last");
    if (!gl_pipeline_ready() || !gl_has_context() || !gl_context_window()) return 0;
    const PresentLastFrame& last = present_last_frame();
    const i32 kind = present_path_state().last_kind;
    if (kind == 0 || !last.texture) return 0;
    i32 W = 0, H = 0;
    gl_drawable_size(&W, &H);
    if (W < 1 || H < 1) return 0;
    present_begin_window(W, H, true);
    const i32 ws = last.width, hs = last.height;
    if (kind == 1) {
        // A window copy keeps its own aspect; gamma was applied when it was made.
        i32 x = 0, y = 0, w = W, h = H;
        if ((s64)ws * H < (s64)hs * W) {
            w = std::max(1, (i32)((s64)ws * H / hs));
            x = (W - w) / 2;
        } else if ((s64)ws * H > (s64)hs * W) {
            h = std::max(1, (i32)((s64)hs * W / ws));
            y = (H - h) / 2;
        }
        present_draw_texture_rect(last.texture, (float)ws, (float)hs, 0, 0, ws, hs, false, x, y, w, h, false, false, 1);
    } else {
        const PresentSettings& s = present_settings();
        i32 x = 0, y = 0, w = 0, h = 0;
        present_fit_rect(W, H, last.fixed_4_3 ? 4 : s.aspect_num, last.fixed_4_3 ? 3 : s.aspect_den, &x, &y, &w, &h);
        present_draw_texture_rect(last.texture, (float)ws, (float)hs, 0, 0, ws, hs, last.linear, x, y, w, h, true, true,
                                  1);
        present_save_last_frame();
    }
    trace_gpu_timeline_event(6, 4, 0);
    present_finish_counted();
    return 1;
}
