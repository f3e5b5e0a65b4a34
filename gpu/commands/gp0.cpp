// The GP0 port: the 16-word command FIFO, CPU-to-VRAM data, polylines and
// the command word counter. Complete commands run in gp0_exec.cpp.
#include "core/dispatch/dispatch.h"
#include "gpu/commands/gpu.h"
#include "gpu/commands/gpu_regs.h"
#include "gpu/renderer/renderer.h"
#include "gpu/renderer/modrt_port.h"

// Completed CPU-to-VRAM rectangles are handed to the backend from here,
// packed row by row at the transfer's width.
static u16 s_staging[VRAM_WIDTH * VRAM_HEIGHT];
// Execution tier reported while a GP0 word is processed (profiler and
// device-event tags).
constexpr u32 EXEC_TIER_GPU_COMMANDS = 4;
static u64 s_word_count;
// -1, or 0 and then 1 while one command is drawn once per split half.
static i32 s_dual_draw_pass = -1;

// A polyline ends at a word whose vertex (or colour) fields both hold 5 in
// their top nibble.
static bool is_polyline_end(u32 word) { return (word & 0xF000F000u) == 0x50005000u; }

u32 gp0_command_words(u32 op) {
    if (op == 0x02) return 3;
    if (op < 0x20) return 1;                             // no-ops, 1F the interrupt request
    if (op < 0x40) {
        static const u8 k_poly[8] = {4, 7, 5, 9, 6, 9, 8, 12};   // by bits 2-4
        return k_poly[(op >> 2) & 7];
    }
    if (op < 0x60) {
        if (op & 0x08) return GP0_WORDS_POLYLINE;
        return (op & 0x10) ? 4 : 3;
    }
    if (op < 0x80) {
        const u32 textured = (op >> 2) & 1;
        return ((op & 0x18) == 0 ? 3 : 2) + textured;    // variable size takes a size word
    }
    if (op < 0xA0) return 4;
    if (op < 0xE0) return 3;
    if (op < 0xF0 || op == 0xFF) return 1;
    return 0;                                            // F0-FE: unknown
}

void gp0_reset_port_extras() { s_dual_draw_pass = -1; }

void gp0_set_dual_draw_pass(i32 pass) { s_dual_draw_pass = pass; }
i32 gp0_dual_draw_pass() { return s_dual_draw_pass; }

void gpu_set_gp0_source_addr(u32 addr) { g_gpu.gp0_next_source_addr = addr; }
u64 gpu_get_gp0_write_count() { return s_word_count; }

static void complete_cpu_to_vram() {
    GpuState& g = g_gpu;
    const u32 x = g.vram_write_x, y = g.vram_write_y, w = g.vram_write_w, h = g.vram_write_h;
    u16* out = s_staging;
    for (u32 row = 0; row < h; ++row)
        for (u32 col = 0; col < w; ++col) *out++ = vram_at(x + col, y + row);
    renderer_commit_upload((i32)x, (i32)y, (i32)w, (i32)h, s_staging);
    gpu_note_upload_24bit(x, w);
    g.gp0_state = GP0_AWAIT_COMMAND;
    g.vram_write_remaining = 0;
    xlate_on_vram_upload((i32)x, (i32)y, (i32)w, (i32)h);
}

// Stores one pixel; true when it was the rectangle's last.
static bool store_transfer_pixel(u16 pixel) {
    GpuState& g = g_gpu;
    const u32 x = (g.vram_write_x + g.vram_write_col) % VRAM_WIDTH;
    const u32 y = (g.vram_write_y + g.vram_write_row) % VRAM_HEIGHT;
    if (!(g.check_mask_bit && (renderer_vram_read((i32)x, (i32)y) & 0x8000)))
        vram_at(x, y) = g.set_mask_bit ? (u16)(pixel | 0x8000) : pixel;
    if (++g.vram_write_col >= g.vram_write_w) {
        g.vram_write_col = 0;
        if (++g.vram_write_row >= g.vram_write_h) return true;
    }
    return false;
}

static void transfer_word(u32 word) {
    if (store_transfer_pixel((u16)word) || store_transfer_pixel((u16)(word >> 16))) {
        complete_cpu_to_vram();   // the rest of the word is ignored
        return;
    }
    if (--g_gpu.vram_write_remaining <= 0) complete_cpu_to_vram();
}

static void polyline_vertex(u32 word, i32* x, i32* y) {
    *x = gpu_sext11(word) + g_gpu.draw_offset_x;
    *y = gpu_sext11(word >> 16) + g_gpu.draw_offset_y;
}

static bool within_line_limits(i32 x, i32 y) {
    const i32 dx = x - g_gpu.polyline_prev_x, dy = y - g_gpu.polyline_prev_y;
    return dx >= -1023 && dx <= 1023 && dy >= -511 && dy <= 511;
}

static void flat_polyline_word(u32 word) {
    GpuState& g = g_gpu;
    if (is_polyline_end(word) && g.polyline_has_prev >= 2) {
        g.gp0_state = GP0_AWAIT_COMMAND;
        return;
    }
    i32 x, y;
    polyline_vertex(word, &x, &y);
    if (g.polyline_has_prev && within_line_limits(x, y))
        renderer_draw_flat_line(g.polyline_prev_x, g.polyline_prev_y, x, y, g.polyline_color);
    g.polyline_prev_x = x;
    g.polyline_prev_y = y;
    if (g.polyline_has_prev < 2) ++g.polyline_has_prev;
}

// Phases: 0 first vertex, 1 colour, 2 vertex, 3 colour or end.
static void shaded_polyline_word(u32 word) {
    GpuState& g = g_gpu;
    i32 x, y;
    switch (g.polyline_has_prev) {
    case 0:
        polyline_vertex(word, &g.polyline_prev_x, &g.polyline_prev_y);
        g.polyline_prev_c = g.polyline_color;
        g.polyline_has_prev = 1;
        break;
    case 3:
        if (is_polyline_end(word)) {
            g.gp0_state = GP0_AWAIT_COMMAND;
            break;
        }
        [[fallthrough]];
    case 1:
        g.polyline_color = gpu_color15(word);
        g.polyline_has_prev = 2;
        break;
    default:
        polyline_vertex(word, &x, &y);
        if (within_line_limits(x, y))
            renderer_draw_shaded_line(g.polyline_prev_x, g.polyline_prev_y, g.polyline_prev_c, x,
                                      y, g.polyline_color);
        g.polyline_prev_x = x;
        g.polyline_prev_y = y;
        g.polyline_prev_c = g.polyline_color;
        g.polyline_has_prev = 3;
        break;
    }
}

static void command_word(u32 word) {
    GpuState& g = g_gpu;
    const u32 op = word >> 24;
    const u32 n = gp0_command_words(op);
    if (n == 0) gpu_fatal_command("GPU GP0 unknown command", op, word);
    if (n == GP0_WORDS_POLYLINE) {
        g.polyline_semi_trans = (word >> 25) & 1;
        g.polyline_color = g.polyline_prev_c = gpu_color15(word);
        g.polyline_has_prev = 0;
        renderer_set_semi_transparency(g.polyline_semi_trans != 0, g.semi_transparency);
        g.gp0_state = (word & (1u << 28)) ? GP0_SHADED_POLYLINE : GP0_FLAT_POLYLINE;
        return;
    }
    g.gp0_cmd_buf[0] = word;
    g.gp0_cmd_source_addr = g.gp0_next_source_addr;
    g.gp0_words_collected = 1;
    g.gp0_words_needed = n;
    if (n == 1) gp0_execute();
    else g.gp0_state = GP0_COLLECTING;
}

static void collect_word(u32 word) {
    GpuState& g = g_gpu;
    g.gp0_cmd_buf[g.gp0_words_collected++] = word;
    if (g.gp0_words_collected >= g.gp0_words_needed) {
        g.gp0_state = GP0_AWAIT_COMMAND;
        gp0_execute();
    }
}

void gpu_write_gp0(u32 word) {
    const u32 tier = cpu_get_exec_tier();
    cpu_set_exec_tier(EXEC_TIER_GPU_COMMANDS);
    ++s_word_count;
    switch (g_gpu.gp0_state) {
    case GP0_AWAIT_COMMAND: command_word(word); break;
    case GP0_COLLECTING: collect_word(word); break;
    case GP0_CPU_TO_VRAM: transfer_word(word); break;
    case GP0_FLAT_POLYLINE: flat_polyline_word(word); break;
    case GP0_SHADED_POLYLINE: shaded_polyline_word(word); break;
    default: break;   // unreachable: loads refuse other states
    }
    cpu_set_exec_tier(tier);
}
