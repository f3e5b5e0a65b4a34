// Display read-outs for the host: the 24-bit display mode (packed RGB bytes
// in VRAM, and the bookkeeping of which columns hold fresh 24-bit data) and
// one displayed pixel through the screen-colour model.
#include <bit>
#include <string>

#include "gpu/widescreen/display_info.h"
#include "gpu/commands/gpu.h"
#include "gpu/commands/gpu_regs.h"
#include "platform/switches.h"
#include "gpu/renderer/present_port.h"

constexpr u32 ROW_BYTES = VRAM_WIDTH * 2;
constexpr u32 OPAQUE_BLACK = 0xFF000000u;

static u32 s_screen_model;
static bool s_lut_stale = true;
static ScreenColorLut* s_lut;

bool gpu_is_display_24bit() { return g_gpu.display_depth & 1; }

// A 5-bit channel as 8 bits, its high bits repeated below: 0 -> 0, 31 -> 255.
static u8 expand5(u8 c) { return (u8)(c << 3 | c >> 2); }

// Byte n of a VRAM row: the low byte of pixel n/2 when n is even, else the high.
static u8 row_byte(const u16* row, u32 n) {
    const u16 p = row[(n >> 1) % VRAM_WIDTH];
    return (n & 1) ? (u8)(p >> 8) : (u8)p;
}

// Large uploads made while the display is 24-bit mark how far to the right
// the movie's fresh data reaches.
void gpu_note_upload_24bit(u32 x, u32 w) {
    if (!gpu_is_display_24bit() || w < 256 || g_gpu.display24_hold_frames > 0) return;
    u32 right = x + w < VRAM_WIDTH ? x + w : VRAM_WIDTH;
    if (right > g_gpu.display24_upload_extent) g_gpu.display24_upload_extent = right;
}

u32 gpu_clamp_24bit_width(u32 x, u32 width) {
    if (width == 0 || !gpu_is_display_24bit()) return width;
    const u32 xm = x % VRAM_WIDTH, e = g_gpu.display24_upload_extent;
    if (e == 0 || xm >= e) return 0;
    const u32 bytes = (e - xm) * 2;   // bytes available right of x
    if (bytes <= 3) return 0;
    return bytes / 3 < width ? bytes / 3 : width;
}

void gpu_reset_24bit_extent() { g_gpu.display24_upload_extent = 0; }

bool gpu_take_24bit_hold() {
    if (g_gpu.display24_hold_frames <= 0) return false;
    --g_gpu.display24_hold_frames;
    return true;
}

void gpu_clear_24bit_hold() { g_gpu.display24_hold_frames = 0; }

u32 gpu_convert_24bit_row(const GpuDisplayInfo* d, u32 row, u32* out, u32 count) {
    const u16* line = &g_vram[(((u32)d->display_y + row) % VRAM_HEIGHT) * VRAM_WIDTH];
    const u32 start = ((u32)d->display_x * 2) % ROW_BYTES;
    u32 n = start >= ROW_BYTES - 2 ? 0 : (ROW_BYTES - 3 - start) / 3 + 1;
    if (n > count) n = count;
    if constexpr (std::endian::native == std::endian::little) {
        // The n pixels lie inside the row, whose bytes are VRAM's memory order here.
        const u8* b = reinterpret_cast<const u8*>(line) + start;
        for (u32 i = 0; i < n; ++i, b += 3) out[i] = OPAQUE_BLACK | (u32)b[0] << 16 | (u32)b[1] << 8 | b[2];
    } else {
        for (u32 i = 0; i < n; ++i) {
            const u32 b = start + 3 * i;
            out[i] = OPAQUE_BLACK | (u32)row_byte(line, b) << 16 | (u32)row_byte(line, b + 1) << 8 | row_byte(line, b + 2);
        }
    }
    for (u32 i = n; i < count; ++i) out[i] = OPAQUE_BLACK;
    return n;
}

void gpu_set_screen_model(u32 model) {
    if (model > 3) model = 0;
    if (model != s_screen_model) s_lut_stale = true;
    s_screen_model = model;
}

// PSX_SCREEN names a model that overrides the configured one.
static void rebuild_screen_lut() {
    present_free_screen_lut(s_lut);
    s_lut = nullptr;
    s_lut_stale = false;
    i32 model = (i32)s_screen_model;
    if (runtime_switches.screen_set) {
        i32 parsed = 0;
        if (present_parse_screen_model(runtime_switches.screen.c_str(), &parsed)) model = parsed;
    }
    if (model == 0) return;
    const ScreenLutParams params = {model, -1.0, 0};
    s_lut = present_build_screen_lut(&params);
    if (s_lut && present_screen_lut_is_identity(s_lut)) {
        present_free_screen_lut(s_lut);
        s_lut = nullptr;
    }
}

void gpu_get_display_row_argb(const GpuDisplayInfo* d, u32 y, u32* out, u32 count) {
    if (d->depth24) {
        for (u32 x = 0; x < count; ++x) out[x] = gpu_get_display_pixel_argb(d, x, y);
        return;
    }
    if (s_lut_stale) rebuild_screen_lut();
    const u16* line = &g_vram[(((u32)d->display_y + y) % VRAM_HEIGHT) * VRAM_WIDTH];
    u32 col = (u32)d->display_x % VRAM_WIDTH;
    while (count > 0) {   // runs up to the right edge of VRAM, which wraps
        const u32 run = count < VRAM_WIDTH - col ? count : VRAM_WIDTH - col;
        const u16* in = line + col;
        if (s_lut) {
            for (u32 i = 0; i < run; ++i) {
                u8 r, g, b;
                present_screen_lut_lookup(s_lut, in[i], &r, &g, &b);
                out[i] = OPAQUE_BLACK | (u32)r << 16 | (u32)g << 8 | b;
            }
        } else {
            for (u32 i = 0; i < run; ++i) {
                const u32 p = in[i];
                out[i] = OPAQUE_BLACK | (u32)expand5((u8)(p & 0x1F)) << 16 | (u32)expand5((u8)((p >> 5) & 0x1F)) << 8 |
                         expand5((u8)((p >> 10) & 0x1F));
            }
        }
        out += run;
        count -= run;
        col = 0;
    }
}

u32 gpu_get_display_pixel_argb(const GpuDisplayInfo* d, u32 x, u32 y) {
    const u32 vy = ((u32)d->display_y + y) % VRAM_HEIGHT;
    u8 r, g, b;
    if (d->depth24) {
        const u32 c = 3 * x + 2 * (u32)d->display_x;
        if (c > ROW_BYTES - 3) return OPAQUE_BLACK;
        const u16* line = &g_vram[vy * VRAM_WIDTH];
        r = row_byte(line, c), g = row_byte(line, c + 1), b = row_byte(line, c + 2);
    } else {
        const u16 p = vram_at((u32)d->display_x + x, vy);
        if (s_lut_stale) rebuild_screen_lut();
        if (s_lut) {
            present_screen_lut_lookup(s_lut, p, &r, &g, &b);
        } else {
            // Without a colour table each channel is expanded as the raw
            // (identity) table and the backends' display output expand it,
            // so 31 is full white and every present path shows the same colour.
            r = expand5((u8)(p & 0x1F));
            g = expand5((u8)((p >> 5) & 0x1F));
            b = expand5((u8)((p >> 10) & 0x1F));
        }
    }
    return OPAQUE_BLACK | (u32)r << 16 | (u32)g << 8 | b;
}
