// Stand-in for the widescreen and precision steps of primitive set-up until
// the widescreen engine and precision tracking exist: primitives keep their
// place and size, and no precise vertex or perspective weight is given.
#include "gpu/renderer.h"
#include "gpu/setup.h"

i32 ws_squash_polygon(i32*, i32*, i32) { return 0; }
void ws_squash_quad(i32*, i32*) {}
void ws_shift_polygon(i32*, i32) {}
void ws_stretch_backdrop_quad(i32*, i32*) {}
void ws_extend_full_view_rect(i32*, i32, i32*, i32) {}
i32 ws_squash_sprite(i32*, i32*, i32, i32*) { return 0; }
i32 ws_squash_rect(i32*, i32*, i32*, i32*) { return 0; }
i32 ws_hud_shift(i32, i32) { return 0; }
i32 ws_draw_area_extra() { return 0; }
i32 ws_find_squash_anchor(i32*) { return 0; }
void ws_detect_split_half() {}

void gpu_setup_precise_triangle(const u32*, const i32*, const i32*) {
    renderer_set_perspective_w(false, 0.0f, 0.0f, 0.0f);
    renderer_set_precise_vertices(false, 0, 0, 0, 0, 0, 0);
}

void gpu_setup_perspective_w(const u32*) {
    renderer_set_perspective_w(false, 0.0f, 0.0f, 0.0f);
}
