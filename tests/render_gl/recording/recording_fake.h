// A recording fake of the direct "opengl" table: every slot call is noted
// as text ("fill_rect(1,2,3,4,32767)"), so a direct call and the executed
// record of the same call can be compared as strings.
#pragma once
#include <sstream>
#include <string>
#include <vector>

#include "gpu/renderer/renderer.h"
#include "render_gl/ring/gl_executor.h"

namespace recording_test {

// The shared log. Each call to note appends one entry and nothing in this header empties it, so
// code that compares two runs has to clear it or remember its size in between.
inline std::vector<std::string> g_calls;
// What get_scale answers. A test sets it directly, because the set_scale slot only logs its
// argument and leaves this value alone.
inline u32 g_direct_scale = 1;
// The draw tags the executor published while the last draw ran.
inline GlRenderThreadDrawState g_tags_seen{};

// The unary plus promotes small integers, so a u8 of 65 is logged as 65 and not as the letter A,
// and a bool as 0 or 1. Floats use the stream's default of six significant digits, so values that
// differ only beyond that give the same text.
template <class... Args>
void note(const char* name, Args... args) {
    std::ostringstream out;
    out << name << "(";
    // Empty before the first argument and a comma afterwards, so a call without arguments still
    // gives a plain pair of brackets, as in end_wide().
    const char* sep = "";
    ((out << sep << +args, sep = ","), ...);
    (void)sep;
    out << ")";
    g_calls.push_back(out.str());
}

// Builds the table by value. The lambdas capture nothing, so what they record lives in the globals
// above and every table built here writes to the same log. Slots not assigned below keep their
// value-initialised default.
inline RendererBackend fake_direct_table() {
    RendererBackend t{};
    t.name = "fake";
    // The pointer is dropped from the text, since an address could differ between two otherwise
    // equal calls.
    t.init = [](u16*) { note("init"); };
    t.set_scale = [](u32 s) { note("set_scale", s); };
    t.get_scale = []() -> u32 { return g_direct_scale; };
    t.texture_filter = [](u32 m) -> u32 { note("texture_filter", m); return 0; };
    t.set_semi_transparency = [](bool e, u32 m) { note("semi", e, m); };
    t.set_mask_bits = [](bool s, bool c) { note("mask", s, c); };
    t.set_texture_window = [](u32 w) { note("window", w); };
    t.set_texture_color = [](u8 r, u8 g, u8 b, bool raw) { note("color", r, g, b, raw); };
    t.set_precise_vertices = [](bool v, i32 a, i32 b, i32 c, i32 d, i32 e, i32 f) { note("precise", v, a, b, c, d, e, f); };
    t.set_perspective_w = [](bool v, f32 a, f32 b, f32 c) -> i32 { note("perspective", v, a, b, c); return 1; };
    t.set_dither = [](bool on) { note("dither", on); };
    t.fill_rect = [](i32 x, i32 y, i32 w, i32 h, u16 c) { note("fill", x, y, w, h, c); };
    t.copy_rect = [](i32 a, i32 b, i32 c, i32 d, i32 w, i32 h) { note("copy", a, b, c, d, w, h); };
    // The tags are copied while the call is still running, so a test can look at them after the
    // draw has returned. This is the one draw slot that does so.
    t.draw_flat_triangle = [](i32 a, i32 b, i32 c, i32 d, i32 e, i32 f, u16 col) {
        g_tags_seen = gl_rt_draw_state();
        note("flat_tri", a, b, c, d, e, f, col);
    };
    t.draw_shaded_triangle = [](i32 a, i32 b, u16 c0, i32 c, i32 d, u16 c1, i32 e, i32 f, u16 c2) {
        note("shaded_tri", a, b, c0, c, d, c1, e, f, c2);
    };
    t.draw_textured_triangle = [](i32 x0, i32 y0, u32 u0, u32 v0, i32 x1, i32 y1, u32 u1, u32 v1, i32 x2, i32 y2,
                                  u32 u2, u32 v2, u32 cx, u32 cy, u32 page) {
        note("tex_tri", x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, page);
    };
    t.draw_textured_shaded_triangle = [](i32 x0, i32 y0, u32 u0, u32 v0, u32 c0, i32 x1, i32 y1, u32 u1, u32 v1,
                                         u32 c1, i32 x2, i32 y2, u32 u2, u32 v2, u32 c2, u32 cx, u32 cy, u32 page,
                                         bool raw) {
        note("tex_shaded_tri", x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, cx, cy, page, raw);
    };
    t.draw_flat_rect = [](i32 x, i32 y, i32 w, i32 h, u16 c) { note("flat_rect", x, y, w, h, c); };
    t.draw_textured_rect = [](i32 x, i32 y, i32 w, i32 h, u32 u, u32 v, u32 cx, u32 cy, u32 page) {
        note("tex_rect", x, y, w, h, u, v, cx, cy, page);
    };
    t.draw_scaled_textured_rect = [](i32 x, i32 y, i32 w, i32 h, i32 u0, i32 v0, i32 u1, i32 v1, u32 cx, u32 cy,
                                     u32 page) { note("scaled_rect", x, y, w, h, u0, v0, u1, v1, cx, cy, page); };
    t.draw_flat_line = [](i32 a, i32 b, i32 c, i32 d, u16 col) { note("flat_line", a, b, c, d, col); };
    t.draw_shaded_line = [](i32 a, i32 b, u16 c0, i32 c, i32 d, u16 c1) { note("shaded_line", a, b, c0, c, d, c1); };
    t.poke = [](i32 x, i32 y, u16 p) { note("poke", x, y, p); };
    // The fixed answer lets a caller check that the return value travels back, apart from the
    // logged arguments.
    t.vram_read = [](i32 x, i32 y) -> u16 { note("vram_read", x, y); return 0x1234; };
    t.oversize_upload = [](i32 x, i32 y, i32 w, i32 h, const u16* p) {
        std::vector<u16> pixels;
        // With a width or height of zero or less p is not read at all, so it may be null.
        // Otherwise it must point at w * h pixels. The cast comes before the product so that it is
        // formed in size_t and not in i32.
        if (w > 0 && h > 0) pixels.assign(p, p + (size_t)w * h);
        std::ostringstream out;
        for (u16 v : pixels) out << "," << v;
        note("upload", x, y, w, h);
        // The pixels follow the closing bracket of the entry note has just pushed: a 2 by 1 upload
        // of 5 and 6 at the origin reads upload(0,0,2,1),5,6. Two uploads with equal rectangles
        // but different pixels therefore compare as different.
        g_calls.back() += out.str();
    };
    t.vram_transfer_out = [](i32 x, i32 y, i32 w, i32 h, u16*) { note("transfer_out", x, y, w, h); };
    t.set_draw_area = [](i32 l, i32 t_, i32 r, i32 b) { note("area", l, t_, r, b); };
    t.set_draw_offset = [](i32 x, i32 y) { note("offset", x, y); };
    t.set_vertex_depths = [](bool v, f32 a, f32 b, f32 c) { note("depths", v, a, b, c); };
    t.configure_wide_surface = [](u32 w, u32 e) { note("configure_wide", w, e); };
    t.set_wide_window = [](bool on, i32 a, i32 b, i32 c) { note("wide_window", on, a, b, c); };
    t.begin_wide_target = [](u32 key) -> i32 { note("begin_wide", key); return 1; };
    t.end_wide_target = []() { note("end_wide"); };
    t.fill_wide_rows = [](i32 x, i32 y, i32 h, u16 c) { note("wide_rows", x, y, h, c); };
    t.fill_wide_columns = [](i32 x, i32 y, i32 h, u16 c, u32 sides) { note("wide_columns", x, y, h, c, sides); };
    return t;
}

}  // namespace recording_test
