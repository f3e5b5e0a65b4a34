// Execution of complete GP0 commands: the pre-pass notes, the transfers,
// the attribute commands and the dispatch of primitives.
#include "core/time/irq.h"
#include "gpu/commands/gpu_regs.h"
#include "gpu/renderer/renderer.h"
#include "gpu/setup/setup.h"
#include "gpu/widescreen/widescreen.h"

// A polygon this far outside the view counts as evidence of a 3D world
// drawn past the screen edges.
constexpr i32 OFFSCREEN_SLACK = 24;
constexpr u32 OFFSCREEN_MARK_COUNT = 3;   // more than this per frame marks the frame

// Frames here are the engine's: VBlanks seen (gpu_get_frame_counter), the
// count its frame decisions compare these notes with.
static u32 s_note_frame;   // frame of the note
static bool s_shaded_this_frame;
static u32 s_last_shaded_frame = (u32)-1000;
static u32 s_off_frame = (u32)-1000;   // frame of s_off_count
static u32 s_off_count;
static u32 s_prev_off_count;
static bool s_marked_valid;
static u32 s_marked_frame;
static u32 s_last_offscreen_frame = (u32)-1000;

void gpu_get_frame_evidence(GpuFrameEvidence* out) {
    out->last_shaded_frame = s_last_shaded_frame;
    out->shaded_this_frame = s_shaded_this_frame && s_note_frame == gpu_get_frame_counter();
    out->last_offscreen_frame = s_last_offscreen_frame;
    out->prev_offscreen_count = s_prev_off_count;
}

void gpu_reset_frame_evidence() {
    s_off_frame = s_last_offscreen_frame = (u32)-1000;
    s_off_count = s_prev_off_count = 0;
    s_marked_valid = false;
    s_marked_frame = 0;
}

static void note_shaded_polygon(u32 op, u32 frame) {
    if (frame != s_note_frame) {
        s_note_frame = frame;
        s_shaded_this_frame = false;
    }
    if (op >= 0x30 && op <= 0x3F) {
        s_shaded_this_frame = true;
        s_last_shaded_frame = frame;
    }
}

static void note_offscreen_polygon(u32 op, u32 frame) {
    i32 min_x, max_x;
    gpu_command_x_range(op, &min_x, &max_x);
    const i32 view = ws_get_view_width();
    if (min_x >= -OFFSCREEN_SLACK && max_x <= view + OFFSCREEN_SLACK) return;
    if (frame != s_off_frame) {
        s_prev_off_count = frame == s_off_frame + 1 ? s_off_count : 0;
        s_off_frame = frame;
        s_off_count = 0;
    }
    if (++s_off_count != OFFSCREEN_MARK_COUNT + 1) return;
    if (s_marked_valid && s_marked_frame + 1 == frame) s_last_offscreen_frame = frame;
    s_marked_valid = true;
    s_marked_frame = frame;
}

static void prepass(u32 op) {
    const u32 frame = gpu_get_frame_counter();
    note_shaded_polygon(op, frame);
    if (op < 0x20 || op >= 0x80) return;
    if (op < 0x40) note_offscreen_polygon(op, frame);
    if (ws_get_mode() == 2 && ws_get_nw_extra() > 0) ws_cover_note_command(op);
}

// Transfer rectangles: position x bits 0-9, y bits 16-24; a size field of 0
// means the whole width (1024) or height (512).
static void transfer_rect(u32 pos, u32 size, u16* x, u16* y, u16* w, u16* h) {
    *x = (u16)(pos & 0x3FF);
    *y = (u16)((pos >> 16) & 0x1FF);
    *w = (u16)(((size & 0x3FF) - 1) % VRAM_WIDTH + 1);
    *h = (u16)((((size >> 16) & 0x1FF) - 1) % VRAM_HEIGHT + 1);
}

static void start_cpu_to_vram() {
    GpuState& g = g_gpu;
    transfer_rect(g.gp0_cmd_buf[1], g.gp0_cmd_buf[2], &g.vram_write_x, &g.vram_write_y,
                  &g.vram_write_w, &g.vram_write_h);
    renderer_begin_upload(g.vram_write_x, g.vram_write_y, g.vram_write_w, g.vram_write_h);
    g.vram_write_col = g.vram_write_row = 0;
    g.vram_write_remaining = ((i32)g.vram_write_w * g.vram_write_h + 1) / 2;
    g.gp0_state = GP0_CPU_TO_VRAM;
}

static void start_vram_to_cpu() {
    GpuState& g = g_gpu;
    transfer_rect(g.gp0_cmd_buf[1], g.gp0_cmd_buf[2], &g.vram_read_x, &g.vram_read_y,
                  &g.vram_read_w, &g.vram_read_h);
    g.vram_read_col = g.vram_read_row = 0;
    g.vram_read_active = 1;
}

static void copy_vram() {
    const u32* w = g_gpu.gp0_cmd_buf;
    u16 sx, sy, dx, dy, width, height, unused_w, unused_h;
    transfer_rect(w[1], w[3], &sx, &sy, &width, &height);
    transfer_rect(w[2], w[3], &dx, &dy, &unused_w, &unused_h);
    renderer_copy_rect(sx, sy, dx, dy, width, height);
}

// GP0(1F): the GPU's interrupt request. GPUSTAT bit 24 holds it until
// GP1(02) acknowledges it; the interrupt controller sees the flag rise, so
// a second request before the acknowledgement raises nothing more.
static void interrupt_request() {
    GpuState& g = g_gpu;
    if (g.irq1_flag) return;
    g.irq1_flag = 1;
    irq_raise(IRQ_GPU, 0);
}

void gp0_execute() {
    GpuState& g = g_gpu;
    const u32 word = g.gp0_cmd_buf[0], op = word >> 24;
    prepass(op);
    if (op >= 0x20 && op < 0x80) {
        gp0_draw_primitive(op);
        return;
    }
    switch (op) {
    case 0x02: gpu_cmd_fill_rect(); break;
    case 0x1F: interrupt_request(); break;
    case 0xE1: gpu_cmd_draw_mode(); break;
    case 0xE2:
        g.texture_window_value = word & 0xFFFFF;
        renderer_set_texture_window(g.texture_window_value);
        break;
    case 0xE3: gpu_cmd_draw_area_top_left(); break;
    case 0xE4: gpu_cmd_draw_area_bottom_right(); break;
    case 0xE5: gpu_cmd_draw_offset(); break;
    case 0xE6:
        g.set_mask_bit = word & 1;
        g.check_mask_bit = (word >> 1) & 1;
        renderer_set_mask_bits(g.set_mask_bit != 0, g.check_mask_bit != 0);
        break;
    default:
        if (op >= 0x80 && op < 0xA0) copy_vram();
        else if (op >= 0xA0 && op < 0xC0) start_cpu_to_vram();
        else if (op >= 0xC0 && op < 0xE0) start_vram_to_cpu();
        break;   // everything else is a no-op
    }
}
