/*
 * Turns calls through the renderer backend table and the tracker table into lines of text in one
 * shared log, each formatted by rec(). A function writes its line first and then, where a later
 * result depends on VRAM or on state kept beside it, hands the call on to the software backend.
 * Drawing calls stop at the log, so they leave VRAM as it was. Because backend and tracker share
 * the log, its order shows how backend calls and tracker events interleave. The constant tables
 * are what a test hands to the renderer.
 */
#include "tests/gpu/recording_backend.h"

#include <cstdarg>
#include <cstdio>

#include "gpu/sw/sw_backend.h"

// The static is built at the first call, so the log is ready even for code that runs during static
// initialisation. Callers get the one vector itself: clearing it through the reference clears it
// for every recorder.
std::vector<std::string>& call_log() {
    static std::vector<std::string> log;
    return log;
}

// The result is a copy, so a later clear of the log leaves it intact.
std::vector<std::string> calls_matching(const std::vector<std::string>& prefixes) {
    std::vector<std::string> out;
    for (const std::string& line : call_log()) {
        bool keep = prefixes.empty();
        // rfind with position 0 can match only at the start of the line, which makes it a prefix
        // test: "hd_" keeps tracker lines and the backend's "hd_upload 1" alike.
        for (const std::string& p : prefixes) keep = keep || line.rfind(p, 0) == 0;
        if (keep) out.push_back(line);
    }
    return out;
}

// Arguments pass through C varargs, where bool and u16 arrive as int and f32 as double; a changed
// parameter type needs its format changed too. %g writes 0.5f as "0.5" and 1.0f as "1", the text
// the tests compare.
static void rec(const char* fmt, ...) {
    // vsnprintf cuts a longer line to 255 characters plus the terminator, and the cut text is what
    // gets logged.
    char line[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    call_log().push_back(line);
}

static const RendererBackend& sw = sw_backend;

static void r_init(u16* vram) { rec("init"); sw.init(vram); }
static void r_set_scale(u32 s) { rec("set_scale %u", s); }
// The made-up answers 3, 2, 7, 11, 13 and 17 all differ, so a thunk that returned another slot's
// result would show.
static u32 r_get_scale() { rec("get_scale"); return 3; }
static u32 r_texture_filter(u32 m) { rec("texture_filter %u", m); return m; }
static u32 r_get_texture_filter() { rec("get_texture_filter"); return 2; }
// Logged only: blending matters to drawing, and no draw call reaches the software backend.
static void r_semi(bool on, u32 mode) { rec("set_semi_transparency %d %u", on, mode); }
// Forwarded because the software backend carries out the copies and uploads, and would otherwise
// keep older mask settings.
static void r_mask(bool set, bool check) {
    rec("set_mask_bits %d %d", set, check);
    sw.set_mask_bits(set, check);
}
static void r_window(u32 v) { rec("set_texture_window 0x%05X", v); }
static void r_color(u8 r, u8 g, u8 b, bool raw) { rec("set_texture_color %u %u %u %d", r, g, b, raw); }
static void r_precise(bool v, i32 a, i32 b, i32 c, i32 d, i32 e, i32 f) {
    rec("set_precise_vertices %d %d %d %d %d %d %d", v, a, b, c, d, e, f);
}
static i32 r_persp(bool v, f32 a, f32 b, f32 c) {
    rec("set_perspective_w %d %g %g %g", v, a, b, c);
    return 7;
}
static void r_dither(bool on) { rec("set_dither %d", on); }
static void r_fill(i32 x, i32 y, i32 w, i32 h, u16 c) {
    rec("fill_rect %d %d %d %d 0x%04X", x, y, w, h, c);
    sw.fill_rect(x, y, w, h, c);
}
static void r_copy(i32 sx, i32 sy, i32 dx, i32 dy, i32 w, i32 h) {
    rec("copy_rect %d %d %d %d %d %d", sx, sy, dx, dy, w, h);
    sw.copy_rect(sx, sy, dx, dy, w, h);
}
// From here to r_shaded_line the arguments are logged as passed and no pixel is written.
static void r_flat_tri(i32 x0, i32 y0, i32 x1, i32 y1, i32 x2, i32 y2, u16 c) {
    rec("draw_flat_triangle %d %d %d %d %d %d 0x%04X", x0, y0, x1, y1, x2, y2, c);
}
static void r_shaded_tri(i32 x0, i32 y0, u16 c0, i32 x1, i32 y1, u16 c1, i32 x2, i32 y2, u16 c2) {
    rec("draw_shaded_triangle %d %d 0x%04X %d %d 0x%04X %d %d 0x%04X", x0, y0, c0, x1, y1, c1, x2,
        y2, c2);
}
static void r_tex_tri(i32 x0, i32 y0, u32 u0, u32 v0, i32 x1, i32 y1, u32 u1, u32 v1, i32 x2,
                      i32 y2, u32 u2, u32 v2, u32 cx, u32 cy, u32 tp) {
    rec("draw_textured_triangle %d %d %u %u %d %d %u %u %d %d %u %u clut %u %u page 0x%03X", x0, y0,
        u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, tp);
}
static void r_tex_shaded_tri(i32 x0, i32 y0, u32 u0, u32 v0, u32 c0, i32 x1, i32 y1, u32 u1,
                             u32 v1, u32 c1, i32 x2, i32 y2, u32 u2, u32 v2, u32 c2, u32 cx,
                             u32 cy, u32 tp, bool raw) {
    rec("draw_textured_shaded_triangle %d %d %u %u 0x%06X %d %d %u %u 0x%06X %d %d %u %u 0x%06X "
        "clut %u %u page 0x%03X raw %d",
        x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, cx, cy, tp, raw);
}
static void r_flat_rect(i32 x, i32 y, i32 w, i32 h, u16 c) {
    rec("draw_flat_rect %d %d %d %d 0x%04X", x, y, w, h, c);
}
static void r_tex_rect(i32 x, i32 y, i32 w, i32 h, u32 u, u32 v, u32 cx, u32 cy, u32 tp) {
    rec("draw_textured_rect %d %d %d %d %u %u clut %u %u page 0x%03X", x, y, w, h, u, v, cx, cy, tp);
}
static void r_scaled_rect(i32 x, i32 y, i32 w, i32 h, i32 u0, i32 v0, i32 u1, i32 v1, u32 cx,
                          u32 cy, u32 tp) {
    rec("draw_scaled_textured_rect %d %d %d %d %d %d %d %d clut %u %u page 0x%03X", x, y, w, h, u0,
        v0, u1, v1, cx, cy, tp);
}
static void r_flat_line(i32 x0, i32 y0, i32 x1, i32 y1, u16 c) {
    rec("draw_flat_line %d %d %d %d 0x%04X", x0, y0, x1, y1, c);
}
static void r_shaded_line(i32 x0, i32 y0, u16 c0, i32 x1, i32 y1, u16 c1) {
    rec("draw_shaded_line %d %d 0x%04X %d %d 0x%04X", x0, y0, c0, x1, y1, c1);
}
// The software backend's own result is returned here, while r_render_hires leaves its buffer
// untouched and gives a fixed number.
static i32 r_render(u32* out, i32 s, i32 x, i32 y, i32 w, i32 h) {
    rec("render_display %d %d %d %d %d", s, x, y, w, h);
    return sw.render_display(out, s, x, y, w, h);
}
static i32 r_render_hires(void* out, i32 s, i32 x, i32 y, i32 w, i32 h) {
    rec("render_display_hires %d %d %d %d %d", s, x, y, w, h);
    return 11;
}
static void r_poke(i32 x, i32 y, u16 p) {
    rec("poke %d %d 0x%04X", x, y, p);
    sw.poke(x, y, p);
}
// Reads are queries: forwarded without a log line.
static u16 r_read(i32 x, i32 y) { return sw.vram_read(x, y); }
// The pixel values are not in the line; a test checks them by reading VRAM or through the
// tracker's upload event.
static void r_upload(i32 x, i32 y, i32 w, i32 h, const u16* px) {
    rec("oversize_upload %d %d %d %d", x, y, w, h);
    sw.oversize_upload(x, y, w, h, px);
}
static void r_out(i32 x, i32 y, i32 w, i32 h, u16* out) {
    rec("vram_transfer_out %d %d %d %d", x, y, w, h);
    sw.vram_transfer_out(x, y, w, h, out);
}
// Forwarded so that r_get_area, which adds no line, reads back what was set.
static void r_set_area(i32 l, i32 t, i32 r, i32 b) {
    rec("set_draw_area %d %d %d %d", l, t, r, b);
    sw.set_draw_area(l, t, r, b);
}
static void r_get_area(i32* l, i32* t, i32* r, i32* b) { sw.get_draw_area(l, t, r, b); }
static void r_offset(i32 x, i32 y) { rec("set_draw_offset %d %d", x, y); }
static void r_cfg_wide(u32 w, u32 e) { rec("configure_wide_surface %u %u", w, e); }
static void r_wide_window(bool on, i32 a, i32 b, i32 c) { rec("set_wide_window %d %d %d %d", on, a, b, c); }
static i32 r_begin_wide(u32 k) { rec("begin_wide_target %u", k); return 1; }
static void r_end_wide() { rec("end_wide_target"); }
static void r_wide_rows(i32 x, i32 y, i32 h, u16 c) { rec("fill_wide_rows %d %d %d 0x%04X", x, y, h, c); }
static void r_wide_cols(i32 x, i32 y, i32 h, u16 c, u32 s) {
    rec("fill_wide_columns %d %d %d 0x%04X %u", x, y, h, c, s);
}
static i32 r_wide_display(u32*, i32 s, i32 k, i32 y, i32 rows) {
    rec("render_wide_display %d %d %d %d", s, k, y, rows);
    return 13;
}
// Neither the pixels nor the two u32 outputs are written, so the caller's own values stay in them.
static i32 r_wide_dump(u32*, i32 cap, u32*, u32*, i32 k) {
    rec("wide_dump_full %d %d", cap, k);
    return 17;
}
static void r_depths(bool v, f32 a, f32 b, f32 c) { rec("set_vertex_depths %d %g %g %g", v, a, b, c); }
static void r_notify(i32 kind, i32 a, i32 b, i32 c, i32 d, i32 e, i32 f) {
    rec("notify %d %d %d %d %d %d %d", kind, a, b, c, d, e, f);
}
static void r_hd_upload(bool begin) { rec("hd_upload %d", begin); }

// Slots 0-10, 11, 12-39, 40-42.
const RendererBackend k_recording_full = {
    "recording",
    r_init, r_set_scale, r_get_scale, r_texture_filter, r_get_texture_filter, r_semi, r_mask,
    r_window, r_color, r_precise, r_persp,
    r_dither,
    r_fill, r_copy, r_flat_tri, r_shaded_tri, r_tex_tri, r_tex_shaded_tri, r_flat_rect,
    r_tex_rect, r_scaled_rect, r_flat_line, r_shaded_line, r_render, r_render_hires, r_poke,
    r_read, r_upload, r_out, r_set_area, r_get_area, r_offset, r_cfg_wide, r_wide_window,
    r_begin_wide, r_end_wide, r_wide_rows, r_wide_cols, r_wide_display, r_wide_dump,
    r_depths, r_notify, r_hd_upload,
};
// Initialisers go by position: the nullptr after r_persp keeps slot 11 empty and the functions
// behind it in their places. Two functions of equal signature, such as r_set_scale and r_window,
// could be swapped without a compile error.
const RendererBackend k_recording_plain = {
    "recording",
    r_init, r_set_scale, r_get_scale, r_texture_filter, r_get_texture_filter, r_semi, r_mask,
    r_window, r_color, r_precise, r_persp,
    nullptr,
    r_fill, r_copy, r_flat_tri, r_shaded_tri, r_tex_tri, r_tex_shaded_tri, r_flat_rect,
    r_tex_rect, r_scaled_rect, r_flat_line, r_shaded_line, r_render, r_render_hires, r_poke,
    r_read, r_upload, r_out, r_set_area, r_get_area, r_offset, r_cfg_wide, r_wide_window,
    r_begin_wide, r_end_wide, r_wide_rows, r_wide_cols, r_wide_display, r_wide_dump,
    nullptr, nullptr, nullptr,
};

// gpu_start() sets both flags to false, so a test has to set them after calling it.
bool g_fake_tracker_active;
bool g_fake_tracker_dump;

static void t_reset(u16*) { rec("hd_renderer_reset"); }
// The two queries leave no line: one for each question asked would upset the tests that compare
// the whole log with a list of events.
static bool t_active() { return g_fake_tracker_active; }
static bool t_dump() { return g_fake_tracker_dump; }
static void t_write(i32 x, i32 y, i32 w, i32 h) { rec("hd_note_vram_write %d %d %d %d", x, y, w, h); }
// The first pixel is enough to show which buffer came along; a null pointer is logged as 0x0000.
static void t_upload(i32 x, i32 y, i32 w, i32 h, const u16* px) {
    rec("hd_note_vram_upload %d %d %d %d first 0x%04X", x, y, w, h, px ? px[0] : 0);
}
static void t_begin(i32 x, i32 y, i32 w, i32 h) { rec("hd_note_transfer_begin %d %d %d %d", x, y, w, h); }
static void t_copy(i32 sx, i32 sy, i32 dx, i32 dy, i32 w, i32 h) {
    rec("hd_note_vram_copy %d %d %d %d %d %d", sx, sy, dx, dy, w, h);
}
static void t_finish() { rec("hd_finish_vram_copy"); }
static void t_dump_draw(u32 tp, u32 cx, u32 cy, const UvBox* b, u32 win, bool semi) {
    rec("hd_dump_textured_draw page 0x%03X clut %u %u u %u..%d v %u..%d window 0x%05X semi %d", tp,
        cx, cy, b->u_min, b->u_max, b->v_min, b->v_max, win, semi);
}

// Filled by position as well; t_active and t_dump share a signature, so the compiler would accept
// them exchanged.
const RendererTracker k_recording_tracker = {
    t_reset, t_active, t_dump, t_write, t_upload, t_begin, t_copy, t_finish, t_dump_draw,
};
