// The native-wide display of the wide tests: a 320-column display at
// (0, 0), widened to 16:9 natively (53 columns more on each side), with
// the drawing area over the display.
#pragma once
#include "gpu/commands/gpu.h"
#include "gpu/widescreen/widescreen.h"
#include "tests/render_gl/draw/gl_color_scene.h"

namespace gl_test {

inline void native_wide() {
    gpu_write_gp1(0x08000001);
    gpu_write_gp1(0x05000000);
    gpu_write_gp1(0x03000000);
    ws_set_full_2d(true);
    ws_configure(16, 9, 0, false, 2);
    draw_area(0, 0, 319, 239);
    gp0({0xE5000000});
}

}  // namespace gl_test
