// The 640x480 window of the post-effect tests read back as RGBA bytes,
// bottom row first.
#pragma once
#include <vector>

#include "platform/types.h"
#include "render_gl/context/gl_api.h"

namespace post_test {
constexpr i32 W = 640, H = 480;

inline std::vector<u8> read_window() {
    std::vector<u8> px((size_t)W * H * 4);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.ReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
}
}  // namespace post_test
