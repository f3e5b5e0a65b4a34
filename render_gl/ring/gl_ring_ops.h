// The records of the render-thread ring: one opcode per renderer operation
// that the emulation thread hands to the render thread. Every payload field
// is a 32-bit little-endian word, in the order of the operation's
// arguments: booleans as 0/1, 16-bit colours and coordinates zero-extended,
// floats by their bits. The sizes below are the payload bytes.
#pragma once
#include "platform/types.h"

enum : s16 {
    GL_OP_SEMI_TRANSPARENCY = 1,           // 8: enabled, mode
    GL_OP_MASK_BITS = 2,                   // 8: set mask, check mask
    GL_OP_TEXTURE_WINDOW = 3,              // 4: the texture-window word
    GL_OP_TEXTURE_COLOR = 4,               // 16: r, g, b, raw
    GL_OP_PRECISE_VERTICES = 5,            // 28: valid, x0, y0, x1, y1, x2, y2 (16.16)
    GL_OP_PERSPECTIVE_W = 6,               // 16: valid, w0, w1, w2
    GL_OP_FILL_RECT = 7,                   // 20: x, y, w, h, colour
    GL_OP_COPY_RECT = 8,                   // 24: sx, sy, dx, dy, w, h
    GL_OP_FLAT_TRIANGLE = 9,               // 28: x0, y0, x1, y1, x2, y2, colour
    GL_OP_SHADED_TRIANGLE = 10,            // 36: (x, y, colour) x 3
    GL_OP_TEXTURED_TRIANGLE = 11,          // 60: (x, y, u, v) x 3, clut x, clut y, page
    GL_OP_TEXTURED_SHADED_TRIANGLE = 12,   // 76: (x, y, u, v, rgb) x 3, clut x, clut y, page, raw
    GL_OP_FLAT_RECT = 13,                  // 20: x, y, w, h, colour
    GL_OP_TEXTURED_RECT = 14,              // 36: x, y, w, h, u, v, clut x, clut y, page
    GL_OP_SCALED_TEXTURED_RECT = 15,       // 44: x, y, w, h, u0, v0, u1, v1, clut x, clut y, page
    GL_OP_FLAT_LINE = 16,                  // 20: x0, y0, x1, y1, colour
    GL_OP_SHADED_LINE = 17,                // 24: x0, y0, colour0, x1, y1, colour1
    GL_OP_POKE = 18,                       // 12: x, y, pixel
    GL_OP_OVERSIZE_UPLOAD = 19,            // 16 + 2 w h: x, y, w, h, then the pixels row by row
    GL_OP_DRAW_AREA = 20,                  // 16: left, top, right, bottom
    GL_OP_DRAW_OFFSET = 21,                // 8: x, y
    GL_OP_CONFIGURE_WIDE_SURFACE = 22,     // 8: width, extra columns
    GL_OP_WIDE_WINDOW = 23,                // 16: anchor flag, x offset, left clip, right clip
    GL_OP_BEGIN_WIDE_TARGET = 24,          // 4: display-buffer key
    GL_OP_END_WIDE_TARGET = 25,            // 4: 0
    GL_OP_FILL_WIDE_ROWS = 26,             // 16: key, first row, row count, colour
    GL_OP_FILL_WIDE_COLUMNS = 27,          // 20: key, first row, row count, colour, sides (1 left, 2 right)
    GL_OP_PROJECTED_OVERSIZE = 28,         // 216: the 192-byte vertex record, page, clut x, clut y, semi mode,
                                           //      raw, perspective
    GL_OP_WIDE_TRIANGLE_NOTE = 29,         // 4: recovered-triangle count
    GL_OP_BLEND_SUSPEND = 30,              // 4: suspend flag
    GL_OP_PRESENT_OVERSIZE = 31,           // the present record of the present path
    GL_OP_PRESENT_OVERSIZE_WIDE = 32,
    GL_OP_WIDESCREEN_STATE = 33,           // 12: flat backdrop, split render width, world tagging
    GL_OP_DYNRES_LEVEL = 36,               // 24: level, display disabled, display x, y, width, height
    GL_OP_END_FRAME = 37,                  // 4: 0; ends the frame's render-cost timing
    GL_OP_FRAMEGEN_GEOMETRY = 38,          // 84: keys x 3, screen x, y x 3, view x, y, z x 3, H x 3
    GL_OP_VERTEX_DEPTHS = 39,              // 16: valid, z0, z1, z2
    GL_OP_VRAM_WRITE_NOTIFY = 40,          // 28: kind, x, y, w, h, source x, source y
    GL_OP_DITHER = 41,                     // 4: on
};

// Draw tags in the header's `sub` of the primitive records: bit 0 says they
// are valid, bits 2-3 hold the widescreen class (0 world, 1 HUD, 2
// textured HUD quad).
constexpr s16 gl_draw_tags(i32 wide_class) { return (s16)(1 + 4 * (wide_class & 3)); }
