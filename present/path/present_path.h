// The shared steps of every OpenGL present, in the order of a present:
// the output rectangle (present/path/present_fit.h), the bezel, drawing the
// image through the present program, the log line, keeping a copy of the
// picture for present_hold_last, the host overlays, the present shots and
// the swap. Rectangles are window pixels with the bottom-left origin. The
// thread holding the OpenGL context; every step does nothing without it.
#pragma once
#include <GL/glcorearb.h>

#include "platform/types.h"

// Paths of present_record: 0 the display image, 1 the native-wide image,
// 2 present, 3 present_blank, 4 the blend present.
enum : i32 { PRESENT_PATH_DISPLAY = 0, PRESENT_PATH_WIDE = 1, PRESENT_PATH_CPU = 2, PRESENT_PATH_BLANK = 3,
             PRESENT_PATH_BLEND = 4 };

// Prints "OSTRAND_PRESENT path=... source=WxH drawable=WxH image_rect=x,y,w,h"
// (no prefix, flushed) when the path or the rectangle differs from the last
// one printed; a change of the source size alone prints nothing. Then, for
// the display, wide and blend paths, the post-effect chain over the
// rectangle when any effect is on.
void present_record(i32 path, i32 src_x, i32 src_y, i32 src_w, i32 src_h, i32 rect_x, i32 rect_y, i32 rect_w,
                    i32 rect_h);
// Copies the window into the last-frame store (kind 1: a window copy).
void present_save_last_frame();
// (Re)creates the last-frame store at width x height (at least 1 x 1);
// kept while the size stays.
void present_ensure_last_frame_target(i32 width, i32 height);
// Draws a texture rectangle into a viewport of framebuffer 0 through the
// present program: top_down images are stored top row first (window copies
// bottom row first); a downscale by more than 1.25 at scale 2 or more
// resolves by area.
void present_draw_texture_rect(GLuint texture, float tex_w, float tex_h, i32 src_x, i32 src_y, i32 src_w, i32 src_h,
                               bool linear, i32 vx, i32 vy, i32 vw, i32 vh, bool top_down, bool apply_gamma,
                               i32 scale);
// The bezel artwork stretched over the whole window, skipped when there is
// none or the rectangle covers the window.
void present_draw_bezel(i32 window_w, i32 window_h, i32 rect_x, i32 rect_y, i32 rect_w, i32 rect_h);
// An image of 32-bit pixels (bytes B, G, R, A) scaled into draw_w x draw_h
// at x and y (from the top), clipped to the window; it replaces the
// window's pixels (no blending).
void present_draw_overlay(const u32* pixels, i32 width, i32 height, i32 draw_w, i32 draw_h, i32 x, i32 y_from_top,
                          i32 window_w, i32 window_h);
// Host overlays, present shots, then the swap.
void present_finish();
// The same for an in-between frame of frame generation (the shots record
// it as generated; it is never held).
void present_finish_generated();
void present_swap_window();
