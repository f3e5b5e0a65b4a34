/*
 * Turns a requested scale into scales that fit the GPU's dimension limit and a byte budget, where
 * 0 means no limit. gl_choose_scale tries scales downward from the request, once for the whole
 * VRAM and once for the window area, and picks the mode by comparing the two results. gl_max_scale
 * searches without a request. Nothing is kept between calls.
 */
#include "render_gl/surfaces/gl_scale.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {
constexpr u64 k_mib = 1ull << 20;
// Bytes of one VRAM pixel of colour plus depth-stencil at scale 1, whole
// VRAM, and of the 640 by 512 window area.
constexpr u64 k_full_bytes = 1024ull * 512 * 8;
constexpr u64 k_window_bytes = 640ull * 512 * 4;

// Writes both flags even when the first test fails, so the caller can record each reason. Memory
// grows with the square of k: the whole VRAM takes 4 MiB at 1 and 256 MiB at 8.
bool fits(i32 k, i32 span, u64 bytes, i32 limit, u64 budget, bool* dim_ok, bool* mem_ok) {
    *dim_ok = limit == 0 || (s64)span * k <= limit;
    *mem_ok = budget == 0 || bytes * (u64)k * (u64)k <= budget;
    return *dim_ok && *mem_ok;
}
}  // namespace

i32 gl_clamp_requested_scale(i32 scale) { return scale < 2 ? 1 : scale > GL_MAX_SCALE ? GL_MAX_SCALE : scale; }

i32 gl_gpu_max_dim(i32 max_texture, i32 max_renderbuffer, const i32 max_viewport[2], const char* override_text) {
    const i32 values[4] = {max_texture, max_renderbuffer, max_viewport[0], max_viewport[1]};
    i32 limit = 0;
    for (i32 v : values)
        if (v > 0 && (limit == 0 || v < limit)) limit = v;
    if (override_text && *override_text) {
        const long long v = std::strtoll(override_text, nullptr, 10);
        if (v > 0 && (limit == 0 || v < limit)) limit = v > INT_MAX ? INT_MAX : (i32)v;
    }
    return limit;
}

u64 gl_parse_vram_budget(const char* text) {
    if (!text || !*text) return GL_DEFAULT_VRAM_BUDGET;
    u64 value = 0;
    const char* p = text;
    while (*p >= '0' && *p <= '9' && value <= 16777216u) value = value * 10 + (u64)(*p++ - '0');
    // A digit left over counts as bad text too: the loop stops once the value passes 16,777,216,
    // which keeps the product with k_mib inside 64 bits.
    return *p ? GL_DEFAULT_VRAM_BUDGET : value * k_mib;
}

i32 gl_parse_hires_window(const char* text) {
    if (text && text[0] == '0') return GL_HIRES_WINDOW_OFF;
    if (text && text[0] == '1') return GL_HIRES_WINDOW_FORCED;
    return GL_HIRES_WINDOW_ALLOWED;
}

GlScaleChoice gl_choose_scale(i32 requested, i32 gpu_max_dim, u64 budget, i32 hires_window) {
    const i32 s = gl_clamp_requested_scale(requested);
    GlScaleChoice c{};
    c.full_scale = s;
    bool dim_ok = false, mem_ok = false;
    if (s > 1) {
        c.full_scale = 1;
        for (i32 k = s; k >= 2; --k) {
            const bool ok = fits(k, 1024, k_full_bytes, gpu_max_dim, budget, &dim_ok, &mem_ok);
            // Reasons add up over the refused scales. Request 32 with limit 16384 and 2 GiB: 32
            // down to 23 fail both tests, 22 down to 17 fail the dimension alone, and 16 is taken
            // with both bits set.
            if (!dim_ok) c.clamp_reasons |= GL_CLAMP_TEXTURE_LIMIT;
            if (!mem_ok) c.clamp_reasons |= GL_CLAMP_MEMORY_BUDGET;
            if (ok) {
                c.full_scale = k;
                break;
            }
        }
    }
    // In that example 512 * 32 just meets 16384 and the window needs 1280 MiB, so window_scale is
    // 32. A request of 1 skips the loop and leaves 0, which rules out window mode even when
    // forced.
    for (i32 k = s; k >= 2 && !c.window_scale; --k)
        if (fits(k, 512, k_window_bytes, gpu_max_dim, budget, &dim_ok, &mem_ok)) c.window_scale = k;
    c.window_mode = hires_window != GL_HIRES_WINDOW_OFF && c.window_scale > 0 &&
                    (hires_window == GL_HIRES_WINDOW_FORCED || c.window_scale > c.full_scale);
    if (c.window_mode) {
        c.surface_scale = 1;
        c.effective_scale = c.window_scale;
        c.clamp_reasons = c.window_scale < s ? GL_CLAMP_TEXTURE_LIMIT : 0;
    } else {
        c.surface_scale = c.effective_scale = c.full_scale;
    }
    return c;
}

void gl_print_scale_choice(const GlScaleChoice& c, i32 requested, i32 gpu_max_dim, u64 budget) {
    const unsigned long long mib = budget / k_mib;
    if (c.window_mode) {
        std::printf("corvane: GL internal scale %dx: the full-VRAM surface stops at %dx here (GPU max texture %d, "
                    "budget %llu MiB); keeping VRAM at 1x and the displayed area at %dx (high-resolution window)\n",
                    requested, c.full_scale, gpu_max_dim, mib, c.window_scale);
    } else if (c.full_scale != requested) {
        std::printf("corvane: GL internal scale %dx clamped to %dx (%s%s%s; GPU max texture %d, budget %llu MiB)\n",
                    requested, c.full_scale, c.clamp_reasons & GL_CLAMP_TEXTURE_LIMIT ? "texture limit " : "",
                    c.clamp_reasons & GL_CLAMP_MEMORY_BUDGET ? "memory budget " : "", "", gpu_max_dim, mib);
    }
}

i32 gl_max_scale(i32 gpu_max_dim, u64 budget) {
    const auto mem_ok = [budget](i32 k) { return budget == 0 || k_full_bytes * (u64)k * (u64)k <= budget; };
    if (gpu_max_dim == 0) {
        // Scale 32 needs exactly 4 GiB for the whole VRAM, so with a smaller budget the loop below
        // can stop at 31.
        if (budget == 0 || budget >= (4ull << 30)) return GL_MAX_SCALE;
        i32 best = 1;
        for (i32 k = 1; k <= 31; ++k)
            if (mem_ok(k)) best = k;
        return best;
    }
    i32 best = 1;
    for (i32 k = 1; k <= GL_MAX_SCALE; ++k)
        if ((s64)1024 * k <= gpu_max_dim && mem_ok(k)) best = k;
    // The window spans 512 where the VRAM spans 1024: at limit 8192 with 2 GiB the loop gives 8
    // and this raises it to 16.
    if (best < gpu_max_dim / 512) best = gpu_max_dim < 16384 ? gpu_max_dim / 512 : GL_MAX_SCALE;
    return best;
}

// Scale 1 gives 0.484375 and scale 32 gives 0; a scale below 1 counts as 1, which also avoids a
// division by zero.
float gl_u_shift(i32 scale) { return 0.5f / (float)(scale < 1 ? 1 : scale) - 1.0f / 64.0f; }
