// Stand-in for the widescreen steps of primitive set-up until the widescreen
// engine exists: primitives keep their place and size.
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
