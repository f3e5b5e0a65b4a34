/*
 * Builds the "opengl" backend table from a copy of the software rasteriser's table and hands the
 * GPU its port of callbacks. The current VRAM pointer is held here and passed on to the rasteriser
 * whenever it changes, so both work on the same buffer.
 */
#include "render_gl/context/gl_backend.h"

#include "gpu/renderer/gl_port.h"
#include "gpu/renderer/renderer.h"
#include "gpu/sw/sw_backend.h"
#include "render_gl/draw/gl_draw_state.h"
#include "render_gl/draw/gl_pgxp.h"
#include "render_gl/hd/gl_texture_banks.h"
#include "render_gl/ring/gl_recording.h"
#include "render_gl/ring/gl_rt_mode.h"
#include "render_gl/surfaces/gl_surfaces.h"
#include "render_gl/vram/gl_vram_ops.h"
#include "render_gl/wide/gl_wide.h"

namespace {
u16* s_vram = nullptr;

RendererBackend make_direct() {
    // Starting from the whole software table means that a slot not assigned below keeps the
    // rasteriser's function. A new slot in RendererBackend therefore falls back to software until
    // it gets a line here.
    RendererBackend t = sw_backend;
    t.name = "opengl";
    t.init = gl_init;
    t.set_scale = gl_set_scale;
    t.get_scale = gl_get_scale;
    t.texture_filter = gl_set_texture_filter;
    t.get_texture_filter = gl_get_texture_filter;
    t.set_semi_transparency = gl_set_semi_transparency;
    t.set_mask_bits = gl_set_mask_bits;
    t.set_texture_window = gl_set_texture_window;
    t.set_texture_color = gl_set_texture_color;
    t.set_precise_vertices = gl_set_precise_vertices;
    t.set_perspective_w = gl_set_perspective_w;
    t.set_dither = gl_set_dither;
    t.fill_rect = gl_fill_rect;
    t.copy_rect = gl_copy_rect;
    t.draw_flat_triangle = gl_draw_flat_triangle;
    t.draw_shaded_triangle = gl_draw_shaded_triangle;
    t.draw_textured_triangle = gl_draw_textured_triangle;
    t.draw_textured_shaded_triangle = gl_draw_textured_shaded_triangle;
    t.draw_flat_rect = gl_draw_flat_rect;
    t.draw_textured_rect = gl_draw_textured_rect;
    t.draw_scaled_textured_rect = gl_draw_scaled_textured_rect;
    t.draw_flat_line = gl_draw_flat_line;
    t.draw_shaded_line = gl_draw_shaded_line;
    t.render_display = gl_render_display;
    t.render_display_hires = gl_render_display_hires;
    t.poke = gl_poke;
    t.vram_read = gl_vram_read;
    t.oversize_upload = gl_oversize_upload;
    t.vram_transfer_out = gl_vram_transfer_out;
    t.set_draw_area = gl_set_draw_area;
    t.get_draw_area = gl_get_draw_area;
    t.set_draw_offset = gl_set_draw_offset;
    t.configure_wide_surface = gl_configure_wide_surface;
    t.set_wide_window = gl_set_wide_window;
    t.begin_wide_target = gl_begin_wide_target;
    t.end_wide_target = gl_end_wide_target;
    t.fill_wide_rows = gl_fill_wide_rows;
    t.fill_wide_columns = gl_fill_wide_columns;
    t.render_wide_display = gl_render_wide_display;
    t.wide_dump_full = gl_wide_dump_full;
    t.set_vertex_depths = gl_set_vertex_depths;
    // Cleared on purpose: the copy above would otherwise carry over whatever the software table
    // holds in these two slots.
    t.vram_write_notify = nullptr;   // the GPU's thunks notify the texture packs
    t.hd_upload = nullptr;
    return t;
}

const RendererBackend* direct_table() {
    // Built on the first call and shared afterwards, so the pointer stays valid for the whole run
    // and later changes to `sw_backend` do not reach it.
    static const RendererBackend table = make_direct();
    return &table;
}
}  // namespace

void gl_init(u16* vram) {
    s_vram = vram;
    sw_init(vram);
    gl_draw_state_reset();
}

u16* gl_current_vram() { return s_vram; }

void gl_set_current_vram(u16* vram) {
    // The two assignments belong together; with only one of them, gl_current_vram and the
    // rasteriser would name different buffers.
    s_vram = vram;
    sw_set_vram(vram);
}

const RendererBackend* gl_direct_backend() { return direct_table(); }

void gl_install_renderer_port() {
    // Static because the port is handed over by address and has to outlive this call. The entries
    // are matched by position, so their order must follow GlRendererPort.
    static const GlRendererPort port = {gl_rt_active_backend, gl_select_texture_bank, gl_select_texture_bank_live_clut,
                                               gl_pgxp_active, gl_rt_note_wide_triangle_recovery};
    gl_install_port(&port);
}
