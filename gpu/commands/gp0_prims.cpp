// Execution of GP0 primitives (20-7F): decode from the FIFO, the set-up
// steps in their fixed order, and the backend call.
#include <cmath>

#include "devices/pgxp.h"
#include "devices/pgxp_geometry.h"
#include "gpu/widescreen/display_info.h"
#include "gpu/commands/gpu.h"
#include "gpu/commands/gpu_regs.h"
#include "gpu/renderer/renderer.h"
#include "gpu/setup/setup.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/renderer/modrt_port.h"
#include "gpu/renderer/gl_port.h"

// Command word bits of primitives.
constexpr u32 CMD_RAW_TEXTURE = 1u << 24;   // no colour modulation
constexpr u32 CMD_SEMI = 1u << 25;

namespace {

// A decoded primitive: up to four vertices with their texture coordinates
// and colours, and the packet words they came from.
struct Prim {
    u32 op, word;
    bool shaded, textured;
    i32 xs[4], ys[4];
    u32 us[4], vs[4];
    u32 colors[4];      // 24-bit
    u32 index[4];       // FIFO index of each vertex word
    u32 clut_x, clut_y, texpage;
};

}  // namespace

static u32 cmd(u32 i) { return g_gpu.gp0_cmd_buf[i]; }

static void semi(u32 word) {
    renderer_set_semi_transparency((word & CMD_SEMI) != 0, g_gpu.semi_transparency);
}

// Modulation colour and raw bit of a textured primitive, then semi.
static void colour(u32 word) {
    renderer_set_texture_color((u8)word, (u8)(word >> 8), (u8)(word >> 16),
                               (word & CMD_RAW_TEXTURE) != 0);
    semi(word);
}

static void decode_clut(Prim* p, u32 uv_word) {
    p->clut_x = ((uv_word >> 16) & 0x3F) * 16;
    p->clut_y = (uv_word >> 22) & 0x1FF;
}

// A polygon's page word also becomes the current draw mode's page.
static void decode_texpage(Prim* p, u32 uv_word) {
    const u32 page = (uv_word >> 16) & 0x1FF;
    p->texpage = page;
    g_gpu.texpage_x = page & 0xF;
    g_gpu.texpage_y = (page >> 4) & 1;
    g_gpu.semi_transparency = (page >> 5) & 3;
    g_gpu.texpage_colors = (page >> 7) & 3;
}

// Draw mode bit 11, where GP1(09) allowed it: textured primitives are
// drawn as their untextured forms, in the colours of their packets.
static bool textures_disabled() { return (g_gpu.texture_disable & 1) != 0; }

static void decode_polygon(Prim* p, u32 op, u32 count) {
    p->op = op;
    p->word = cmd(0);
    p->shaded = (op & 0x10) != 0;
    p->textured = (op & 0x04) != 0;
    const u32 stride = 1 + (p->shaded ? 1 : 0) + (p->textured ? 1 : 0);
    for (u32 i = 0; i < count; ++i) {
        const u32 at = 1 + i * stride;
        p->index[i] = at;
        p->xs[i] = gpu_sext11(cmd(at));
        p->ys[i] = gpu_sext11(cmd(at) >> 16);
        p->colors[i] = (p->shaded && i > 0 ? cmd(at - 1) : p->word) & 0xFFFFFF;
        p->us[i] = p->textured ? cmd(at + 1) & 0xFF : 0;
        p->vs[i] = p->textured ? (cmd(at + 1) >> 8) & 0xFF : 0;
    }
    if (p->textured) {
        decode_clut(p, cmd(p->index[0] + 1));
        decode_texpage(p, cmd(p->index[1] + 1));
        p->textured = !textures_disabled();   // then drawn in its colours alone
    }
}

static void add_offset(i32* xs, i32* ys, u32 count) {
    for (u32 i = 0; i < count; ++i) {
        xs[i] += g_gpu.draw_offset_x;
        ys[i] += g_gpu.draw_offset_y;
    }
}

static i32 display_height() {
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    return d.height > 0 ? d.height : 240;
}

// One triangle (a, b, c of the primitive) after its set-up.
static void draw_triangle(const Prim& p, u32 a, u32 b, u32 c) {
    const u32 word_index[3] = {p.index[a], p.index[b], p.index[c]};
    const i32 xs[3] = {p.xs[a], p.xs[b], p.xs[c]}, ys[3] = {p.ys[a], p.ys[b], p.ys[c]};
    gpu_setup_precise_triangle(word_index, xs, ys);
    if (p.textured) gpu_setup_perspective_w(word_index);
    if (p.textured && p.shaded) {
        renderer_draw_textured_shaded_triangle(
            xs[0], ys[0], p.us[a], p.vs[a], p.colors[a], xs[1], ys[1], p.us[b], p.vs[b],
            p.colors[b], xs[2], ys[2], p.us[c], p.vs[c], p.colors[c], p.clut_x, p.clut_y,
            p.texpage, (p.word & CMD_RAW_TEXTURE) != 0);
    } else if (p.textured) {
        renderer_draw_textured_triangle(xs[0], ys[0], p.us[a], p.vs[a], xs[1], ys[1], p.us[b],
                                        p.vs[b], xs[2], ys[2], p.us[c], p.vs[c], p.clut_x,
                                        p.clut_y, p.texpage);
    } else if (p.shaded) {
        renderer_draw_shaded_triangle(xs[0], ys[0], gpu_color15(p.colors[a]), xs[1], ys[1],
                                      gpu_color15(p.colors[b]), xs[2], ys[2],
                                      gpu_color15(p.colors[c]));
    } else {
        renderer_draw_flat_triangle(xs[0], ys[0], xs[1], ys[1], xs[2], ys[2],
                                    gpu_color15(p.word));
    }
}

static void attributes(const Prim& p) {
    if (p.textured && !p.shaded) colour(p.word);
    else semi(p.word);
}

// A shaded textured triangle from a registered packet block with its own
// texture bank: drawn only when the OpenGL renderer takes the bank.
static void draw_banked_triangle(const Prim& p, u32 bank) {
    if (renderer_get_type() != RENDERER_OPENGL || !select_texture_bank(bank)) return;
    semi(p.word);
    const u32 word_index[3] = {p.index[0], p.index[1], p.index[2]};
    gpu_setup_precise_triangle(word_index, p.xs, p.ys);
    gpu_setup_perspective_w(word_index);
    float weights[3], pos[6];
    if (modrt_read_htp1_block(g_gpu.gp0_cmd_source_addr, weights, pos)) {
        const float ox = (float)g_gpu.draw_offset_x, oy = (float)g_gpu.draw_offset_y;
        auto fx = [](float v) { return (i32)std::lround((double)v * 65536.0); };
        renderer_set_precise_vertices(true, fx(pos[0] + ox), fx(pos[1] + oy), fx(pos[2] + ox),
                                      fx(pos[3] + oy), fx(pos[4] + ox), fx(pos[5] + oy));
        renderer_set_perspective_w(true, weights[0], weights[1], weights[2]);
    }
    renderer_draw_textured_shaded_triangle(
        p.xs[0], p.ys[0], p.us[0], p.vs[0], p.colors[0], p.xs[1], p.ys[1], p.us[1], p.vs[1],
        p.colors[1], p.xs[2], p.ys[2], p.us[2], p.vs[2], p.colors[2], p.clut_x, p.clut_y,
        p.texpage, (p.word & CMD_RAW_TEXTURE) != 0);
    select_texture_bank(0);
}

static void exec_triangle(u32 op) {
    Prim p;
    decode_polygon(&p, op, 3);
    if (gpu_is_oversize_triangle(p.xs, p.ys, 0, 2)) return;
    ws_squash_polygon(p.xs, p.ys, 3);
    ws_shift_polygon(p.xs, 3);
    add_offset(p.xs, p.ys, 3);
    if (gpu_is_outside_draw_area(p.xs, p.ys, 3)) return;
    if (p.shaded && p.textured) {
        const u32 bank = modrt_packet_texture_bank_id(g_gpu.gp0_cmd_source_addr,
                                                      g_gpu.gp0_cmd_buf, 9);
        if (bank != 0) {
            draw_banked_triangle(p, bank);
            return;
        }
    }
    attributes(p);
    draw_triangle(p, 0, 1, 2);
}

struct Bounds {
    i32 min_x, max_x, min_y, max_y;
};

static Bounds bounds_of(const i32* xs, const i32* ys, u32 count) {
    Bounds b = {xs[0], xs[0], ys[0], ys[0]};
    for (u32 i = 1; i < count; ++i) {
        b.min_x = xs[i] < b.min_x ? xs[i] : b.min_x;
        b.max_x = xs[i] > b.max_x ? xs[i] : b.max_x;
        b.min_y = ys[i] < b.min_y ? ys[i] : b.min_y;
        b.max_y = ys[i] > b.max_y ? ys[i] : b.max_y;
    }
    return b;
}

// A flat quad covering the whole view (before the offset) is one rectangle:
// its four vertices are the four corners of their bounds, in any order, and
// the bounds reach over the view, which starts at the split origin when a
// split half is shown.
static bool draw_full_view_quad(const Prim& p) {
    const Bounds b = bounds_of(p.xs, p.ys, 4);
    if (b.min_x == b.max_x || b.min_y == b.max_y) return false;
    u32 corners = 0;
    for (u32 i = 0; i < 4; ++i) {
        const bool left = p.xs[i] == b.min_x, top = p.ys[i] == b.min_y;
        if ((!left && p.xs[i] != b.max_x) || (!top && p.ys[i] != b.max_y)) return false;
        corners |= 1u << ((left ? 0 : 1) | (top ? 0 : 2));
    }
    const i32 origin = ws_get_split_origin_x();
    if (corners != 0xF || b.min_x > origin || b.min_y > 0 || b.max_x < origin + ws_get_view_width() ||
        b.max_y < display_height())
        return false;
    i32 rx = b.min_x, rw = b.max_x - b.min_x;
    const i32 h = b.max_y - b.min_y;
    ws_extend_full_view_rect(&rx, b.min_y, &rw, h);
    semi(p.word);
    renderer_draw_flat_rect(rx + g_gpu.draw_offset_x, b.min_y + g_gpu.draw_offset_y, rw, h, gpu_color15(p.word));
    return true;
}

// A textured quad laid out as an axis-aligned rectangle with texture axes to
// match (before the offset): drawn as a rectangle unless every vertex has a
// precise counterpart, which the triangles then use.
static bool textured_quad_is_rect(const Prim& p) {
    const i32* x = p.xs;
    const i32* y = p.ys;
    if (!(y[0] == y[1] && y[2] == y[3] && x[0] == x[2] && x[1] == x[3] && p.us[0] == p.us[2] &&
          p.us[1] == p.us[3] && p.vs[0] == p.vs[1] && p.vs[2] == p.vs[3] && x[1] != x[0] &&
          y[2] != y[0]))
        return false;
    const u32 src = g_gpu.gp0_cmd_source_addr;
    if ((pgxp_geometry_correction_enabled() || gpu_is_perspective_texturing()) &&
        src != GP0_SOURCE_UNKNOWN) {
        u32 found = 0;
        for (u32 i = 0; i < 4; ++i) {
            const u32 word = cmd(p.index[i]);
            found += pgxp_has_vertex(src + 4 * p.index[i], word, gpu_sext11(word),
                                     gpu_sext11(word >> 16)) ? 1 : 0;
        }
        if (found == 4) return false;
    }
    return true;
}

static void draw_textured_quad_rect(const Prim& p) {
    const bool left_first = p.xs[0] <= p.xs[1], top_first = p.ys[0] <= p.ys[2];
    const i32 x = (left_first ? p.xs[0] : p.xs[1]) + g_gpu.draw_offset_x;
    const i32 y = (top_first ? p.ys[0] : p.ys[2]) + g_gpu.draw_offset_y;
    const i32 w = std::abs(p.xs[1] - p.xs[0]), h = std::abs(p.ys[2] - p.ys[0]);
    const i32 u_left = (i32)(left_first ? p.us[0] : p.us[1]);
    const i32 u_right = (i32)(left_first ? p.us[1] : p.us[0]);
    const i32 v_top = (i32)(top_first ? p.vs[0] : p.vs[2]);
    const i32 v_bottom = (i32)(top_first ? p.vs[2] : p.vs[0]);
    if (u_right - u_left == w && v_bottom - v_top == h)
        renderer_draw_textured_rect(x, y, w, h, (u32)u_left, (u32)v_top, p.clut_x, p.clut_y,
                                    p.texpage);
    else
        renderer_draw_scaled_textured_rect(x, y, w, h, u_left, v_top, u_right, v_bottom,
                                           p.clut_x, p.clut_y, p.texpage);
}

static void adjust_quad(Prim* p) {
    if (p->textured && !p->shaded) {
        i32 anchor, num, den;
        if (ws_find_squash_anchor(&anchor) && ws_squash_applies(&num, &den))
            for (i32& x : p->xs) x = ws_squash_about(x, anchor, num, den);
    }
    ws_squash_quad(p->xs, p->ys);
    if (!(p->textured && p->shaded)) ws_stretch_backdrop_quad(p->xs, p->ys);
    ws_shift_polygon(p->xs, 4);
}

static void exec_quad(u32 op) {
    Prim p;
    decode_polygon(&p, op, 4);
    const bool draw_a = !gpu_is_oversize_triangle(p.xs, p.ys, 0, 2);
    const bool draw_b = !gpu_is_oversize_triangle(p.xs, p.ys, 2, 3);
    if (!draw_a && !draw_b) return;
    const bool flat = !p.textured && !p.shaded;
    if (flat) {
        ws_squash_quad(p.xs, p.ys);
        if (draw_full_view_quad(p)) return;
        ws_stretch_backdrop_quad(p.xs, p.ys);
        ws_shift_polygon(p.xs, 4);
    } else {
        adjust_quad(&p);
    }
    const bool as_rect = p.textured && !p.shaded && textured_quad_is_rect(p);
    add_offset(p.xs, p.ys, 4);
    if (gpu_is_outside_draw_area(p.xs, p.ys, 4)) return;
    attributes(p);
    if (as_rect) {
        draw_textured_quad_rect(p);
        return;
    }
    // A semi-transparent rectangle is drawn whole, so no diagonal seam shows.
    const Bounds b = bounds_of(p.xs, p.ys, 4);
    if (flat && (p.word & CMD_SEMI) && gpu_quad_is_axis_rect(p.xs, p.ys)) {
        renderer_draw_flat_rect(b.min_x, b.min_y, b.max_x - b.min_x, b.max_y - b.min_y,
                                gpu_color15(p.word));
        return;
    }
    if (draw_a) draw_triangle(p, 0, 1, 2);
    if (draw_b) draw_triangle(p, 2, 1, 3);
}

static void exec_line(u32 op) {
    const bool shaded = (op & 0x10) != 0;
    const u32 v1 = shaded ? cmd(3) : cmd(2);
    i32 xs[2] = {gpu_sext11(cmd(1)), gpu_sext11(v1)};
    i32 ys[2] = {gpu_sext11(cmd(1) >> 16), gpu_sext11(v1 >> 16)};
    if (std::abs(xs[1] - xs[0]) > 1023 || std::abs(ys[1] - ys[0]) > 511) return;
    ws_shift_polygon(xs, 2);
    add_offset(xs, ys, 2);
    if (gpu_is_outside_draw_area(xs, ys, 2)) return;
    semi(cmd(0));
    if (shaded)
        renderer_draw_shaded_line(xs[0], ys[0], gpu_color15(cmd(0)), xs[1], ys[1],
                                  gpu_color15(cmd(2)));
    else
        renderer_draw_flat_line(xs[0], ys[0], xs[1], ys[1], gpu_color15(cmd(0)));
}

// Variable-size textured rectangles: squashed about a tagged anchor, as a
// UI group, or (HUD squash) about the left edge, centre or right edge of
// the view, whichever third the rectangle's centre lies in.
static bool squash_textured_rect(i32* x, i32* y, i32* w, i32* h) {
    i32 num, den, anchor;
    if (*w < 1 || !ws_squash_applies(&num, &den)) return true;
    if (ws_find_squash_anchor(&anchor)) {
        *x = ws_squash_about(*x, anchor, num, den);
        *w = ws_squash_width(*w, num, den);
    } else if (!ws_squash_rect(x, y, w, h) && ws_is_hud_sprt_squash()) {
        *x = ws_squash_about(*x, ws_thirds_anchor(*x, *w), num, den);
        *w = ws_squash_width(*w, num, den);
    }
    return *w >= 1 && *h >= 1;
}

static bool rect_outside(i32 x, i32 y, i32 w, i32 h) {
    const GpuState& g = g_gpu;
    i32 left = (i32)g.draw_area_left, right = (i32)g.draw_area_right;
    const i32 extra = ws_draw_area_extra();
    if (extra > 0) {
        const i32 wide_right = left + ws_get_view_width() + extra - 1;
        left -= extra;
        right = wide_right > right ? wide_right : right;
    }
    return x + w <= left || x > right || y + h <= (i32)g.draw_area_top ||
           y > (i32)g.draw_area_bottom;
}

// Size of a rectangle command; false when it is not drawn.
static bool rect_size(u32 op, i32* w, i32* h) {
    const u32 size_code = (op >> 3) & 3;
    if (size_code != 0) {
        *w = *h = size_code == 1 ? 1 : size_code == 2 ? 8 : 16;
    } else if (!(op & 0x04)) {
        const u32 width = cmd(2) & 0xFFFF, height = cmd(2) >> 16;
        if (height & 0x8000) return false;
        *w = width < 1023 ? (i32)width : 1023;
        *h = height < 511 ? (i32)height : 511;
    } else {
        *w = (i32)(cmd(3) & 0x3FF);
        *h = (i32)((cmd(3) >> 16) & 0x1FF);
    }
    return true;
}

// The widescreen size adjustments of each rectangle form; false drops it.
static bool adjust_rect(u32 op, i32* x, i32* y, i32* w, i32* h) {
    if ((op >> 3) & 3) {
        const i32 squashed = ws_squash_sprite(x, y, *w, h);
        if (squashed < 0 || *h < 1) return false;
        if (squashed > 0) *w = squashed;
        return true;
    }
    if (op & 0x04) return squash_textured_rect(x, y, w, h);
    i32 num, den;
    ws_extend_full_view_rect(x, *y, w, *h);
    if (*w >= 1 && ws_squash_applies(&num, &den)) ws_squash_rect(x, y, w, h);
    return true;
}

static void exec_rect(u32 op) {
    i32 x = gpu_sext11(cmd(1)), y = gpu_sext11(cmd(1) >> 16), w, h;
    if (!rect_size(op, &w, &h)) return;
    const i32 w0 = w, h0 = h;
    if (!adjust_rect(op, &x, &y, &w, &h)) return;
    x += ws_hud_shift(x, w);
    x += g_gpu.draw_offset_x;
    y += g_gpu.draw_offset_y;
    if (rect_outside(x, y, w, h)) return;
    if (!(op & 0x04) || textures_disabled()) {
        semi(cmd(0));
        renderer_draw_flat_rect(x, y, w, h, gpu_color15(cmd(0)));
        return;
    }
    colour(cmd(0));
    const GpuState& g = g_gpu;
    const u32 texpage = g.texpage_x | g.texpage_y << 4 | g.semi_transparency << 5 |
                        g.texpage_colors << 7;
    const u32 u = cmd(2) & 0xFF, v = (cmd(2) >> 8) & 0xFF;
    Prim p;
    decode_clut(&p, cmd(2));
    if (w == w0 && h == h0)
        renderer_draw_textured_rect(x, y, w, h, u, v, p.clut_x, p.clut_y, texpage);
    else   // a squashed sprite stretches its original texels
        renderer_draw_scaled_textured_rect(x, y, w, h, (i32)u, (i32)v, (i32)u + w0, (i32)v + h0,
                                           p.clut_x, p.clut_y, texpage);
}

void gp0_draw_primitive(u32 op) {
    if (op < 0x40) {
        if (op & 0x08) exec_quad(op);
        else exec_triangle(op);
    } else if (op < 0x60) {
        exec_line(op);   // polylines never reach here
    } else {
        exec_rect(op);
    }
}
