// Projected triangles in render-thread mode: the call is recorded (op 28)
// and the render thread draws it through the same function, leaving VRAM
// exactly as the direct call does; a copy of the record is what it draws.
#include <cstring>

#include "render_gl/draw/gl_projected.h"
#include "render_gl/ring/gl_ring_ops.h"
#include "tests/render_gl/draw/gl_color_scene.h"
#include "tests/render_gl/gl_compare.h"

using namespace gl_test;

namespace {
// A vertex at VRAM (px, py) with weight w, texel (u, v) and colour 0.5.
void at(double* v, double px, double py, double w, double u, double uv_v) {
    const double values[GL_PROJECTED_VALUES] = {px * w, py * w, w, u, uv_v, 0.5, 0.5, 0.5};
    std::memcpy(v, values, sizeof values);
}

// A striped 15-bit texture at (512, 0), then two projected triangles: one
// with a vertex behind the eye (clipped into a fan), one affine.
void scene() {
    draw_area(0, 0, 1023, 511);
    upload(512, 0, 64, 64, [](i32 i, i32 j) { return (u16)(((i / 8) * 3 % 32) | ((j / 8) * 4 % 32) << 5 | 0x3C00); });
    double record[3 * GL_PROJECTED_VALUES];
    at(record, 40, 40, 0.5, 0, 0);
    at(record + 8, 200, 40, 4, 63, 0);
    at(record + 16, 40, 200, 4, 0, 63);
    projected_oversize(record, 0x100 | 8, 0, 480, -1, 0, 1);
    at(record, 250, 30, 2, 0, 0);
    at(record + 8, 400, 60, 2, 63, 10);
    at(record + 16, 280, 220, 2, 5, 63);
    projected_oversize(record, 0x100 | 8, 0, 480, 1, 0, 0);
}

class GlProjectedReplay : public GlCompareFixture {};

TEST_F(GlProjectedReplay, RecordedTrianglesLeaveTheDirectVram) {
    for (i32 scale : {1, 2}) {
        SCOPED_TRACE(scale);
        ASSERT_TRUE(start_opengl(scale));
        scene();
        const Vram direct = read_vram();
        ASSERT_TRUE(start_render_thread(scale));
        scene();
        run_recorded("the projected triangles");
        const Vram threaded = read_vram();
        gl_leave_render_thread_mode();
        EXPECT_TRUE(vram_exact(threaded, direct, "projected_render_thread"));
        size_t drawn = 0;
        for (i32 y = 0; y < 240; ++y)
            for (i32 x = 0; x < 420; ++x) drawn += direct[(size_t)y * 1024 + x] != 0;
        EXPECT_GT(drawn, 10000u) << "the triangles were drawn";
    }
}
}  // namespace
