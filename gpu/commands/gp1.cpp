// The GP1 control port, GPUSTAT and GPUREAD.
#include <cstdio>

#include "diag/fatal.h"
#include "diag/trace.h"
#include "core/time/irq.h"
#include "core/time/vblank.h"
#include "gpu/commands/gpu.h"
#include "gpu/commands/gpu_regs.h"
#include "gpu/renderer/renderer.h"
#include "gpu/widescreen/widescreen.h"
#include "platform/switches.h"

// GPUSTAT bits that are not a plain copy of one field.
constexpr u32 STAT_DMA_REQUEST = 1u << 25;       // any DMA direction set
constexpr u32 STAT_READY_COMMAND = 1u << 26;     // always ready
constexpr u32 STAT_READY_VRAM_SEND = 1u << 27;   // a VRAM-to-CPU transfer runs
constexpr u32 STAT_READY_DMA_BLOCK = 1u << 28;   // always ready

// Some games spin on GPUSTAT waiting for the field bit; with the poll hack
// every 1000th read inside one frame behaves like a VBlank for them.
constexpr u32 POLL_HACK_READS = 1000;
static u32 s_poll_count;
static u64 s_poll_hack_vblanks;

void gpu_reset_poll_counter() { s_poll_count = 0; }
u64 gpu_get_poll_hack_vblanks() { return s_poll_hack_vblanks; }

void gpu_fatal_command(const char* what, u32 command, u32 word) {
    char message[96];
    std::snprintf(message, sizeof message, "%s 0x%02X (word 0x%08X)", what, command, word);
    crash_fatal_halt(message);
}

// GP1(03): blanking a shown display in native-wide mode clears the side
// margins of every known buffer when the game asked for that.
static void gp1_display_enable(u32 word) {
    const u32 was_disabled = g_gpu.display_disabled;
    g_gpu.display_disabled = word & 1;
    if (!(word & 1) || was_disabled || !ws_is_clear_reveal() || ws_get_mode() != 2) return;
    for (u32 i = 0; i < gpu_display_buffer_count(); ++i)
        renderer_fill_wide_columns((i32)gpu_display_buffer_x(i), 0, 512, 0, 3);
}

static void gp1_display_area(u32 word) {
    g_gpu.display_area_x = word & 0x3FF;
    g_gpu.display_area_y = (word >> 10) & 0x1FF;
    gpu_note_display_buffer(g_gpu.display_area_x);
    trace_gpu_timeline_event(2, (i32)g_gpu.display_area_x, (i32)g_gpu.display_area_y);
}

// GP1(07): a height change of a 24-bit display forgets the upload extent
// and holds the picture for three frames while the game redraws.
static void gp1_vertical_range(u32 word) {
    const u32 y1 = word & 0x3FF, y2 = (word >> 10) & 0x3FF;
    const u32 height = y2 >= y1 ? y2 - y1 : 0;
    if (g_gpu.display_depth && g_gpu.display24_last_height != 0 &&
        g_gpu.display24_last_height != height) {
        g_gpu.display24_upload_extent = 0;
        g_gpu.display24_hold_frames = 3;
    }
    g_gpu.v_display_y1 = y1;
    g_gpu.v_display_y2 = y2;
    if (y1 < y2) g_gpu.display24_last_height = height;
}

static void gp1_display_mode(u32 word) {
    g_gpu.hres1 = word & 3;
    g_gpu.vres = (word >> 2) & 1;
    g_gpu.video_mode = (word >> 3) & 1;
    set_video_standard(g_gpu.video_mode != 0);
    const u32 depth = (word >> 4) & 1;
    if (depth != g_gpu.display_depth) g_gpu.display24_upload_extent = 0;
    g_gpu.display_depth = depth;
    g_gpu.vertical_interlace = (word >> 5) & 1;
    if (!g_gpu.vertical_interlace) g_gpu.interlace_field = 0;
    g_gpu.hres2 = (word >> 6) & 1;
    g_gpu.reverse_flag = (word >> 7) & 1;
}

// GP1(10-1F): latches one internal register for the next GPUREAD.
static void gp1_info(u32 word) {
    const GpuState& g = g_gpu;
    switch (word & 0xF) {
    case 2: g_gpu.gpuread_latch = g.texture_window_value; break;
    case 3: g_gpu.gpuread_latch = g.draw_area_top << 10 | g.draw_area_left; break;
    case 4: g_gpu.gpuread_latch = g.draw_area_bottom << 10 | g.draw_area_right; break;
    case 5:
        g_gpu.gpuread_latch = (((u32)g.draw_offset_y << 11) & 0x3FF800) |
                              ((u32)g.draw_offset_x & 0x7FF);
        break;
    case 7: g_gpu.gpuread_latch = 2; break;   // GPU version
    case 8: g_gpu.gpuread_latch = 0; break;
    default: break;                           // latch unchanged
    }
}

void gpu_write_gp1(u32 word) {
    const u32 command = (word >> 24) & 0x3F;
    switch (command) {
    case 0x00: gpu_reset(false); break;
    case 0x01:
        if (g_gpu.gp0_state == GP0_CPU_TO_VRAM) renderer_hd_upload(false);
        g_gpu.gp0_state = GP0_AWAIT_COMMAND;
        g_gpu.gp0_words_collected = 0;
        g_gpu.gp0_words_needed = 0;
        g_gpu.vram_write_remaining = 0;
        break;
    case 0x02: g_gpu.irq1_flag = 0; break;
    case 0x03: gp1_display_enable(word); break;
    case 0x04: g_gpu.dma_direction = word & 3; break;
    case 0x05: gp1_display_area(word); break;
    case 0x06:
        g_gpu.h_display_x1 = word & 0xFFF;
        g_gpu.h_display_x2 = (word >> 12) & 0xFFF;
        break;
    case 0x07: gp1_vertical_range(word); break;
    case 0x08: gp1_display_mode(word); break;
    case 0x09:   // bit 0: GP0 E1 bit 11 may disable textures from now on
        g_gpu.texture_disable = (g_gpu.texture_disable & 1) | (word & 1 ? GPU_TEXTURE_DISABLE_ALLOWED : 0);
        break;
    default:
        if (command >= 0x10 && command <= 0x1F) gp1_info(word);
        else gpu_fatal_command("GPU GP1 unknown command", command, word);
        break;
    }
}

static void poll_hack_step() {
    if (++s_poll_count < POLL_HACK_READS) return;
    s_poll_count = 0;
    if (!runtime_switches.pollhack_vblank) return;
    ++s_poll_hack_vblanks;
    g_gpu.lcf ^= 1;
    irq_raise(IRQ_VBLANK, 0);
    trace_device_event_value(10, 16, -1);
}

u32 gpu_read_status() {
    poll_hack_step();
    const GpuState& g = g_gpu;
    u32 s = (g.texpage_x & 0xF) | (g.texpage_y & 1) << 4 | (g.semi_transparency & 3) << 5 |
            (g.texpage_colors & 3) << 7 | (g.dither_enabled & 1) << 9 |
            (g.draw_to_display & 1) << 10 | (g.set_mask_bit & 1) << 11 |
            (g.check_mask_bit & 1) << 12 | (g.interlace_field & 1) << 13 |
            (g.reverse_flag & 1) << 14 | (g.texture_disable & 1) << 15 | (g.hres2 & 1) << 16 |
            (g.hres1 & 3) << 17 | (g.vres & 1) << 19 | (g.video_mode & 1) << 20 |
            (g.display_depth & 1) << 21 | (g.vertical_interlace & 1) << 22 |
            (g.display_disabled & 1) << 23 | (g.irq1_flag & 1) << 24 | (g.dma_direction & 3) << 29 |
            (g.lcf & 1) << 31;
    s |= STAT_READY_COMMAND | STAT_READY_DMA_BLOCK;
    if (g.dma_direction & 3) s |= STAT_DMA_REQUEST;
    if (g.vram_read_active) s |= STAT_READY_VRAM_SEND;
    return s;
}

// One pixel of the running VRAM-to-CPU transfer; false once it has ended.
static bool read_next_pixel(u16* out) {
    GpuState& g = g_gpu;
    *out = renderer_vram_read((i32)((g.vram_read_x + g.vram_read_col) % VRAM_WIDTH),
                              (i32)((g.vram_read_y + g.vram_read_row) % VRAM_HEIGHT));
    if (++g.vram_read_col >= g.vram_read_w) {
        g.vram_read_col = 0;
        if (++g.vram_read_row >= g.vram_read_h) {
            g.vram_read_active = 0;
            return false;
        }
    }
    return true;
}

u32 gpu_read_data() {
    if (!g_gpu.vram_read_active) return g_gpu.gpuread_latch;
    u16 lo = 0, hi = 0;
    if (read_next_pixel(&lo)) read_next_pixel(&hi);
    g_gpu.gpuread_latch = (u32)hi << 16 | lo;
    return g_gpu.gpuread_latch;
}
