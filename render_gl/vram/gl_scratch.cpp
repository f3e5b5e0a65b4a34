/*
 * Grows a texture by specifying it anew, which discards its contents, and records the new size
 * only once the allocation has succeeded. A texture already large enough costs no GL call.
 */
#include "render_gl/vram/gl_scratch.h"

#include <algorithm>
#include <cstdio>

#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_objects.h"
#include "render_gl/surfaces/gl_surfaces.h"

namespace {
void specify(GLuint texture, i32 w, i32 h) {
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
}
}  // namespace

bool gl_ensure_scratch_texture(GLuint texture, i32* width, i32* height, i32 wanted_w, i32 wanted_h, const char* label,
                               bool* refused) {
    if (*width >= wanted_w && *height >= wanted_h) return true;
    // Neither dimension shrinks: 512x256 with 256x512 wanted becomes 512x512.
    const i32 w = std::max(*width, wanted_w), h = std::max(*height, wanted_h);
    const i32 limit = gl_scale.gpu_max_dim;
    bool ok = w > 0 && h > 0 && (limit <= 0 || (w <= limit && h <= limit));
    if (ok) {
        // Errors left by earlier calls would otherwise count as a failure of this allocation.
        gl_drain_errors();
        specify(texture, w, h);
        ok = !gl_drain_errors();
        if (ok) {
            *width = w, *height = h;
        } else if (*width > 0 && *height > 0) {
            // Storage must match the recorded size again; a texture never allocated has none to
            // restore.
            specify(texture, *width, *height);
            gl_drain_errors();
        }
        gl.BindTexture(GL_TEXTURE_2D, 0);
    }
    if (ok) return true;
    if (!*refused)
        std::printf("corvane: GL %s %dx%d refused (GPU limit %d); kept at %dx%d\n", label, w, h, limit, *width,
                    *height);
    *refused = true;
    return false;
}
