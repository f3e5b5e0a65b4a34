// The capture of temporal blending: each new guest picture is copied into
// one of the history textures (the older of the two captures is
// overwritten), and kept as the last frame for present_hold_last.
#include "present/blend/blend_internal.h"
#include "present/blend/present_blend.h"
#include "present/path/present_fit.h"
#include "present/path/present_path.h"
#include "present/path/present_path_internal.h"
#include "present/settings/present_settings.h"
#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_context.h"
#include "render_gl/surfaces/gl_surfaces.h"

#include <algorithm>

namespace {
// Made at the first capture and kept; each capture attaches its own history texture to it.
GLuint s_capture_fbo = 0;

// Blits the rectangle of the read framebuffer (surface pixels) into the
// whole of a texture of w x h.
void blit_into(GLuint framebuffer, i32 x, i32 y, i32 src_w, i32 src_h, GLuint target_fbo, i32 w, i32 h,
               bool linear) {
    // Blits obey the scissor test, so one left on would cut the copy.
    gl.Disable(GL_SCISSOR_TEST);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, target_fbo);
    gl.BlitFramebuffer(x, y, x + src_w, y + src_h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, linear ? GL_LINEAR : GL_NEAREST);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

// New storage has undefined content, so earlier captures are lost; the caller sets sources to 0
// along with this.
void respecify_history(i32 w, i32 h) {
    gl.ActiveTexture(GL_TEXTURE0);
    for (i32 slot = 0; slot < 3; ++slot) {
        gl.BindTexture(GL_TEXTURE_2D, blend_history_texture(slot));
        gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
}
}  // namespace

void present_source_size(i32 w, i32 h, bool fixed_4_3, i32* out_w, i32* out_h) {
    *out_w = w, *out_h = h;
    if (!gl_scale.hires_window_mode || !gl_context_window()) return;
    i32 W = 0, H = 0;
    gl_drawable_size(&W, &H);
    const PresentSettings& s = present_settings();
    i32 x = 0, y = 0, rw = 0, rh = 0;
    present_fit_rect(W, H, fixed_4_3 ? 4 : s.aspect_num, fixed_4_3 ? 3 : s.aspect_den, &x, &y, &rw, &rh);
    // The fitted rectangle wins only with fewer pixels: a 2560 x 1920 source and a 1440 x 1080
    // rectangle give the latter. The products are 64-bit so that large sizes cannot overflow.
    if (rw > 0 && rh > 0 && (s64)rw * rh < (s64)w * h) *out_w = rw, *out_h = rh;
}

i32 present_blend_capture(GLuint framebuffer, i32 src_x, i32 src_y, i32 w, i32 h, bool linear, bool fixed_4_3,
                          i32 kind) {
    BlendState& b = blend_state();
    // A refused capture returns before the history is touched, so the caller can tell from the 0
    // that nothing new is there to pump.
    if (!b.enabled || w <= 0 || h <= 0 || !framebuffer || b.suspended) return 0;
    const i32 E = gl_scale.effective_scale;
    const i32 pw = w * E, ph = h * E;
    i32 cw = 0, ch = 0;
    present_source_size(pw, ph, fixed_4_3, &cw, &ch);
    b.alpha_from = 0.0, b.alpha_to = 1.0;
    // Captures of different size, source or kind cannot be mixed, so the history starts over.
    // After present_blend_reset the stored sizes are 0, which brings the next capture through here
    // as well and gives the textures storage again.
    if (cw != b.image_width || ch != b.image_height || pw != b.source_width || ph != b.source_height ||
        kind != b.last_kind || fixed_4_3 != b.last_fixed_4_3) {
        b.sources = 0;
        b.image_width = cw, b.image_height = ch;
        b.source_width = pw, b.source_height = ph;
        b.current_slot = b.previous_slot = 0;
        respecify_history(cw, ch);
    }
    // From an empty history the captures go to slots 0, 1, 0, 1. Once two exist, the older is
    // overwritten, which leaves the newest intact as the next present's previous picture.
    const i32 slot = b.sources == 0 ? 0 : b.sources == 1 ? (b.current_slot == 0 ? 1 : 0) : b.previous_slot;
    if (!s_capture_fbo) gl.GenFramebuffers(1, &s_capture_fbo);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, s_capture_fbo);
    gl.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, blend_history_texture(slot), 0);
    // Same size: a plain copy; else scaled into the capture's size.
    const bool scaled = cw != pw || ch != ph;
    blit_into(framebuffer, src_x * E, src_y * E, pw, ph, s_capture_fbo, cw, ch, scaled && linear);
    // The old current slot must move to previous_slot before current_slot is replaced below. On a
    // first capture both stay equal, so the blend mixes the picture with itself.
    if (b.sources != 0) {
        b.previous_slot = b.current_slot;
        b.sources = 2;
    } else {
        b.sources = 1;
    }
    b.current_slot = slot;
    b.last_linear = linear;
    b.last_fixed_4_3 = fixed_4_3;
    b.last_kind = kind;
    ++b.captures;
    return 1;
}

// Does not depend on blending being on; it works from the same source rectangle as the capture,
// but writes to the last frame's target and leaves the history alone.
void present_store_source(GLuint framebuffer, i32 src_x, i32 src_y, i32 w, i32 h, bool fixed_4_3, bool linear) {
    if (w <= 0 || h <= 0 || !framebuffer || !gl_has_context()) return;
    const i32 s = std::max(gl_scale.effective_scale, 1);
    i32 sw = 0, sh = 0;
    present_source_size(w * s, h * s, fixed_4_3, &sw, &sh);
    // Comes before the framebuffer is read for the blit, since the blit fills sw x sh pixels of
    // that target.
    present_ensure_last_frame_target(sw, sh);
    const bool scaled = sw != w * s || sh != h * s;
    blit_into(framebuffer, src_x * s, src_y * s, w * s, h * s, present_last_frame().framebuffer, sw, sh,
              scaled && linear);
    present_note_stored_source(fixed_4_3, linear);
}

void present_blend_release(bool with_context) {
    // Names can be deleted only while their context is current. The name is zeroed either way, so
    // the next capture generates a new framebuffer.
    if (with_context && s_capture_fbo && gl.DeleteFramebuffers) gl.DeleteFramebuffers(1, &s_capture_fbo);
    s_capture_fbo = 0;
    present_blend_reset();
}
