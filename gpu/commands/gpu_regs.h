// The GPU's register file and VRAM, shared by the files of the GPU module
// (registers, GP0 port, set-up, save state). Not for use outside gpu/.
#pragma once
#include "platform/types.h"

constexpr u32 VRAM_WIDTH = 1024;
constexpr u32 VRAM_HEIGHT = 512;
constexpr u32 GP0_FIFO_WORDS = 16;
constexpr u32 GP0_SOURCE_UNKNOWN = 0xFFFFFFFFu;

// GP0 port states.
enum : u32 {
    GP0_AWAIT_COMMAND = 0,
    GP0_COLLECTING = 1,
    GP0_CPU_TO_VRAM = 2,
    GP0_FLAT_POLYLINE = 3,
    GP0_SHADED_POLYLINE = 4,
};

// GP1(09) lets GP0 E1 bit 11 disable textures; the permission is kept in
// bit 1 of `texture_disable` so the saved register chunk carries it.
constexpr u32 GPU_TEXTURE_DISABLE_ALLOWED = 2;

// Field order and widths are those of the saved register chunk; keep the
// save-state field list (gpu_savestate.cpp) in step with any change here.
struct GpuState {
    // Draw mode (GP0 E1, or a textured polygon's page word).
    u32 texpage_x;            // texture page X base, units of 64 pixels (0..15)
    u32 texpage_y;            // texture page Y base bit (row 0 or 256)
    u32 semi_transparency;    // blend equation 0..3
    u32 texpage_colors;       // 0 4-bit CLUT, 1 8-bit CLUT, 2 direct
    u32 dither_enabled;
    u32 draw_to_display;
    u32 texture_disable;      // bit 0 E1 bit 11 (GPUSTAT 15), bit 1 GP1(09) allows it
    u32 texture_window_value; // low 20 bits of GP0 E2
    u32 set_mask_bit;         // force bit 15 on written pixels
    u32 check_mask_bit;       // keep pixels whose bit 15 is set
    u32 interlace_field;      // GPUSTAT bit 13
    u32 reverse_flag;         // GP1(08) bit 7
    u32 draw_area_left;
    u32 draw_area_top;
    u32 draw_area_right;      // inclusive
    u32 draw_area_bottom;     // inclusive
    i32 draw_offset_x;        // signed 11-bit
    i32 draw_offset_y;
    // Display mode (GP1 08) and display registers.
    u32 hres1;                // bits 0-1
    u32 hres2;                // 368-pixel mode
    u32 vres;                 // 480-line mode
    u32 video_mode;           // 0 NTSC, 1 PAL
    u32 display_depth;        // 1 = 24-bit display
    u32 vertical_interlace;
    u32 display_disabled;     // GP1(03) bit 0
    u32 irq1_flag;            // GPUSTAT bit 24: set by GP0(1F), cleared by GP1(02)
    u32 dma_direction;        // GP1(04) 0..3
    u32 lcf;                  // field bit toggled at every VBlank (GPUSTAT 31)
    u32 display_area_x;       // 10 bits
    u32 display_area_y;       // 9 bits
    u32 h_display_x1;         // 12 bits
    u32 h_display_x2;
    u32 v_display_y1;         // 10 bits
    u32 v_display_y2;
    u32 gpuread_latch;
    // GP0 port.
    u32 gp0_state;
    u32 gp0_cmd_buf[GP0_FIFO_WORDS];
    u32 gp0_words_collected;
    u32 gp0_words_needed;
    u32 gp0_next_source_addr;   // GP0_SOURCE_UNKNOWN when unknown
    u32 gp0_cmd_source_addr;
    // Polyline in progress.
    u16 polyline_color;       // 15-bit
    i32 polyline_prev_x;      // offset applied
    i32 polyline_prev_y;
    u16 polyline_prev_c;
    u32 polyline_semi_trans;
    u32 polyline_has_prev;    // phase: flat 0..2, shaded 0..3
    // CPU-to-VRAM transfer.
    u16 vram_write_x, vram_write_y, vram_write_w, vram_write_h;
    u16 vram_write_col, vram_write_row;
    i32 vram_write_remaining; // data words still expected
    // VRAM-to-CPU transfer.
    u32 vram_read_active;
    u16 vram_read_x, vram_read_y, vram_read_w, vram_read_h;
    u16 vram_read_col, vram_read_row;
    // 24-bit display bookkeeping.
    u32 display24_upload_extent;  // exclusive right column of large uploads; 0 none
    i32 display24_hold_frames;
    u32 display24_last_height;
};

extern GpuState g_gpu;
// 512 rows of 1024 pixels: red 0-4, green 5-9, blue 10-14, mask bit 15.
extern u16 g_vram[VRAM_HEIGHT * VRAM_WIDTH];

inline u16& vram_at(u32 x, u32 y) { return g_vram[(y % VRAM_HEIGHT) * VRAM_WIDTH + (x % VRAM_WIDTH)]; }

// Sign extension of the 11-bit coordinates of vertex and offset words.
inline i32 gpu_sext11(u32 v) { return (i32)((v & 0x7FFu) ^ 0x400u) - 0x400; }
// A quad whose four vertices are the four different corners of their
// bounding box (and that box not empty): an axis-aligned rectangle.
inline bool gpu_quad_is_axis_rect(const i32* xs, const i32* ys) {
    i32 x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];
    for (u32 i = 1; i < 4; ++i) {
        x0 = xs[i] < x0 ? xs[i] : x0;
        x1 = xs[i] > x1 ? xs[i] : x1;
        y0 = ys[i] < y0 ? ys[i] : y0;
        y1 = ys[i] > y1 ? ys[i] : y1;
    }
    if (x0 == x1 || y0 == y1) return false;
    u32 corners = 0;
    for (u32 i = 0; i < 4; ++i) {
        if ((xs[i] != x0 && xs[i] != x1) || (ys[i] != y0 && ys[i] != y1)) return false;
        corners |= 1u << ((xs[i] == x1 ? 1 : 0) + (ys[i] == y1 ? 2 : 0));
    }
    return corners == 0xF;
}
// A GP0 colour (red 0-7, green 8-15, blue 16-23) as a 15-bit pixel.
inline u16 gpu_color15(u32 c) {
    return (u16)(((c >> 3) & 0x1F) | ((c >> 6) & 0x3E0) | ((c >> 9) & 0x7C00));
}

// Known display buffers: the distinct GP1(05) x origins, oldest first.
constexpr u32 GPU_MAX_DISPLAY_BUFFERS = 4;
u32 gpu_display_buffer_count();
u32 gpu_display_buffer_x(u32 index);
bool gpu_is_display_buffer(u32 x);

// Words a GP0 command takes, the command word included; 0 for the unknown
// opcodes F0-FE, GP0_WORDS_POLYLINE for the polylines.
constexpr u32 GP0_WORDS_POLYLINE = 0xFF;
u32 gp0_command_words(u32 opcode);
// Runs the complete command in the FIFO.
void gp0_execute();
// Runs the primitive (20-7F) in the FIFO.
void gp0_draw_primitive(u32 opcode);
// Bookkeeping after a completed CPU-to-VRAM transfer.
void gpu_note_upload_24bit(u32 x, u32 w);
// Drops the per-run state the GP0 processor keeps beside GpuState.
void gp0_reset_port_extras();
// The dual-draw pass: -1 normally; 0 and then 1 while the command in the
// FIFO is drawn twice, once per half of a split picture.
void gp0_set_dual_draw_pass(i32 pass);
i32 gp0_dual_draw_pass();
// Zeroes the split-view flags and sets both half ages to "not drawn".
void gpu_reset_split_view();
// GPUSTAT reads since the last VBlank (the poll-hack counter).
void gpu_reset_poll_counter();
u64 gpu_get_poll_hack_vblanks();       // VBlanks the poll hack raised

// Split view (one half of a side-by-side picture): the set-up marks which
// half was drawn this frame and the split extent; the VBlank ages them.
constexpr u8 GPU_HALF_NOT_DRAWN = 255;
void gpu_note_split_half_drawn(u32 half);       // 0 left, 1 right
void gpu_clear_split_halves_drawn();            // neither half drawn this frame
void gpu_note_split_extent(u16 width, u16 height);
u8 gpu_get_split_half_age(u32 half);            // frames since drawn, 255 = long ago
void gpu_age_split_view();
void gpu_note_display_buffer(u32 x);
// Formats "<what> 0x%02X (word 0x%08X)" and ends the run through the fatal halt.
[[noreturn]] void gpu_fatal_command(const char* what, u32 command, u32 word);

// VBlanks seen since start: the frame number of the GPU's per-frame notes.
u32 gpu_get_frame_counter();

// What the GP0 pre-pass notes for the widescreen engine's frame decisions.
struct GpuFrameEvidence {
    u32 last_shaded_frame;      // last frame (VBlank count) with a shaded polygon (30-3F)
    bool shaded_this_frame;
    u32 last_offscreen_frame;   // later of two consecutive frames with off-screen polygons
    u32 prev_offscreen_count;   // off-screen polygons of the frame before the counting one
};
void gpu_get_frame_evidence(GpuFrameEvidence* out);
// Off-screen polygon evidence back to none (GPU reset and state load).
void gpu_reset_frame_evidence();
