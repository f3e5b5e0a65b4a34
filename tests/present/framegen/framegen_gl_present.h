// What a replayed present does in the GL tests of frame generation: a red
// picture in the window, finished as every present is (held when the
// present arms a plan).
#pragma once
#include "present/path/present_path.h"
#include "render_gl/context/gl_api.h"

namespace framegen_test {

inline void red_present_finish() {
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.Viewport(0, 0, 640, 480);
    gl.ClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    present_finish();
}

}  // namespace framegen_test
