/*
 * Edits the guest picture in the caller's buffer in three separate stages, each with its own state
 * kept between frames. For 24-bit pictures the transition check starts a blackout and the
 * conversion counts it down, so the check belongs before the conversion of the same frame.
 * Smoothing and blending each keep a copy of the unmodified previous frame, so an average never
 * feeds into the next one.
 */
#include "app/frame/present_image.h"

#include "app/options/run_options.h"
#include "devices/mdec.h"
#include "gpu/widescreen/display_info.h"
#include "gpu/commands/gpu.h"
#include "platform/switches.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
constexpr u32 k_black = 0xFF000000u;
constexpr size_t k_blend_max = 327680;

struct Display24 {
    i32 blackout_left = 0;
    bool mdec_was_active = false;
    // Allows one blackout and is cleared when it starts, so a short decoding pause cannot start a
    // second.
    bool armed = true;
};
Display24 s_d24;

struct Smoothing {
    std::vector<u32> previous;
    i32 w = 0, h = 0;
    u64 hash = 0;
    bool stored = false;
    // Set once the stored frame has come in again unchanged; only then may the next new frame be
    // averaged.
    bool repeat = false;
    bool announced = false;
};
Smoothing s_smooth;

std::vector<u32> s_blend;

void fill_rows(u32* buffer, i32 width, i32 first, i32 rows, i32 from_column) {
    for (i32 r = 0; r < rows; ++r) std::fill(buffer + (size_t)(first + r) * width + from_column, buffer + (size_t)(first + r + 1) * width, k_black);
}

// A quick test for change: skipped pixels may differ, so equal hashes still need the full memcmp.
u64 sample_hash(const u32* px, size_t n, size_t step) {
    u64 hash = 0x14650FB0739D0383ull;
    for (size_t i = 0; i < n; i += step) {
        hash ^= px[i];
        hash *= 0x100000001B3ull;
    }
    return ((u64)n ^ hash) * 0x100000001B3ull;
}

void store(const u32* px, i32 w, i32 h, u64 hash) {
    s_smooth.previous.assign(px, px + (size_t)w * h);
    s_smooth.w = w, s_smooth.h = h, s_smooth.hash = hash;
    s_smooth.stored = true;
    s_smooth.repeat = false;
}

// A scene cut: more than three quarters of the samples changed by more than
// 320 (summed over the channels) and the average change is above 360.
bool scene_cut(const u32* px, size_t n, size_t step) {
    // The stored frame must have the same size as px, since both are read at the same index.
    u64 samples = 0, changed = 0, sum = 0;
    for (size_t i = 0; i < n; i += step) {
        const u32 a = px[i], b = s_smooth.previous[i];
        const int d = std::abs((int)((a >> 16) & 0xFF) - (int)((b >> 16) & 0xFF)) +
                      std::abs((int)((a >> 8) & 0xFF) - (int)((b >> 8) & 0xFF)) + std::abs((int)(a & 0xFF) - (int)(b & 0xFF));
        ++samples;
        sum += (u64)d;
        if (d > 320) ++changed;
    }
    return samples && changed * 4 > samples * 3 && sum > 360 * samples;
}
}  // namespace

void host_display_24bit_transition(bool depth24) {
    if (!depth24) {
        s_d24.blackout_left = 0;
        s_d24.mdec_was_active = false;
        s_d24.armed = true;
        return;
    }
    const bool active = mdec_is_recently_active(3);
    if (!mdec_is_recently_active(30)) s_d24.armed = true;
    if (active && !s_d24.mdec_was_active && s_d24.armed) {
        s_d24.blackout_left = 2;
        s_d24.armed = false;
    }
    s_d24.mdec_was_active = active;
}

void host_convert_24bit_display(const GpuDisplayInfo* d, u32* buffer, i32 width) {
    const i32 lines = d->frame_lines;
    if (width <= 0 || lines <= 0) return;
    std::fill(buffer, buffer + (size_t)width * lines, k_black);
    const i32 crop = d->crop_top;
    // Rows are clipped to the buffer: 240 lines with a crop of 8 and a height of 240 convert 232
    // rows. The rest stays black from the fill above.
    const i32 rows = crop < lines ? std::max(0, std::min(d->height, lines - crop)) : 0;
    for (i32 r = 0; r < rows; ++r)
        gpu_convert_24bit_row(d, (u32)(d->crop_skip + r), buffer + (size_t)(crop + r) * width, (u32)width);
    if (width < 8) return;
    if (s_d24.blackout_left > 0) {
        --s_d24.blackout_left;
        fill_rows(buffer, width, crop, rows, 0);
        return;
    }
    // Columns past the movie's last upload (and a small margin) hold stale
    // bytes of whatever VRAM had there before.
    const i32 m = host_run_options().depth24_trailing_margin;
    if (m <= 0 || m >= width) return;
    const i32 c = (i32)gpu_clamp_24bit_width((u32)d->display_x, (u32)width);
    // The cut falls at the upload's end or at the margin, whichever is further left. With width
    // 320 and margin 8, c = 300 keeps 300 columns, while 316 or 0 keeps 312.
    const i32 kept = c > 0 && c < width - m ? c : width - m;
    fill_rows(buffer, width, crop, rows, kept);
}

void host_display24_reset(bool depth24_now) {
    s_d24.blackout_left = 0;
    s_d24.mdec_was_active = false;
    // With a 24-bit picture already up, decoding under way would look like a fresh start on the
    // next check, so the blackout stays disarmed.
    s_d24.armed = !depth24_now;
}

i32 host_display24_blackout_left() { return s_d24.blackout_left; }
void host_display24_clear_blackout() { s_d24.blackout_left = 0; }

void host_smooth_forget() {
    s_smooth.stored = false;
    s_smooth.repeat = false;
}

bool host_smooth_60fps(u32* px, i32 w, i32 h, bool eligible) {
    if (!host_run_options().smooth_60fps || !eligible || w <= 0 || h <= 0) {
        host_smooth_forget();
        return false;
    }
    const size_t n = (size_t)w * h;
    // At 320 x 240 the step is 18, giving 4,267 samples; below 4,096 pixels every pixel is
    // sampled.
    const size_t step = n < 4096 ? 1 : n / 4096;
    const u64 hash = sample_hash(px, n, step);
    if (!s_smooth.stored || w != s_smooth.w || h != s_smooth.h) {
        store(px, w, h, hash);
        return false;
    }
    if (hash == s_smooth.hash && std::memcmp(px, s_smooth.previous.data(), n * 4) == 0) {
        s_smooth.repeat = true;
        return false;
    }
    // Frames A A B B come out as A, A, the average of A and B, then B. A picture that changes
    // every frame never sets repeat and passes through untouched.
    if (!s_smooth.repeat || scene_cut(px, n, step)) {
        store(px, w, h, hash);
        return false;
    }
    if (!s_smooth.announced) {
        s_smooth.announced = true;
        std::printf("corvane: 60 FPS smoothing active (guest timing preserved)\n");
    }
    for (size_t i = 0; i < n; ++i) {
        const u32 fresh = px[i];
        px[i] = host_pixel_average(s_smooth.previous[i], fresh);
        // Keeping the source pixel rather than the average lets the next B match and count as a
        // repeat.
        s_smooth.previous[i] = fresh;
    }
    s_smooth.hash = hash;
    s_smooth.repeat = false;
    return true;
}

bool host_frame_blend_enabled() { return runtime_switches.frame_blend; }

void host_frame_blend(u32* px, size_t n) {
    if (n > k_blend_max) return;
    // The first frame, or one with a new pixel count, is shown unchanged and becomes the one to
    // blend with.
    if (n != s_blend.size()) {
        s_blend.assign(px, px + n);
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        const u32 fresh = px[i];
        px[i] = host_pixel_average(fresh, s_blend[i]);
        s_blend[i] = fresh;
    }
}

void host_present_image_reset() {
    s_d24 = Display24();
    host_smooth_forget();
    s_smooth.announced = false;
    s_blend.clear();
}
