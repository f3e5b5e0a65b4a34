// The 2D coverage grid and its backdrop-gap verdict (see ws_cover.h).
#include "gpu/ws_prims/ws_cover.h"

#include <bit>
#include <climits>
#include <cstring>

#include "gpu/widescreen/display_info.h"
#include "gpu/commands/gpu_regs.h"
#include "gpu/setup/setup.h"
#include "gpu/widescreen/ws_state.h"

constexpr i32 MAX_COLUMNS = 1024;
constexpr i32 COLUMN_PIXELS = 8;
constexpr i32 MAX_GRID_WIDTH = MAX_COLUMNS * COLUMN_PIXELS;   // wider grids are centred
constexpr i32 FULL_PERCENT = 90;
constexpr u32 CONFIRM_FRAMES = 6;    // a second qualifying frame within this confirms
constexpr u32 VERDICT_FRAMES = 7;    // a confirmed verdict holds for "less than" this

namespace {

struct Grid {
    bool opened_once;   // `frame` is meaningful
    bool open;          // collecting sprites
    u32 frame;
    u32 sprites;
    i32 origin, width, extra, lines;
    i32 columns, band_height, bands;
    i32 left, right;    // smallest sprite x0, largest x1
    u32 column_bands[MAX_COLUMNS];
};

Grid s_grid;
WsCoverResult s_result;

// Division rounding toward minus infinity and toward plus infinity.
i32 floor_div(i32 a, i32 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
i32 ceil_div(i32 a, i32 b) { return -floor_div(-a, b); }

u32 band_mask(i32 from, i32 to) {   // bits from..to-1 of a column word
    if (to <= from) return 0;
    const u32 upper = to >= 32 ? ~0u : (1u << to) - 1;
    return upper & ~((1u << from) - 1);
}

void open_grid(u32 now) {
    Grid& g = s_grid;
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    g.opened_once = g.open = true;
    g.frame = now;
    g.width = ws_get_view_width();
    g.lines = d.height != 0 ? d.height : 240;
    g.extra = ws_get_nw_extra();
    const i32 total = g.width + 2 * g.extra;
    if (total <= MAX_GRID_WIDTH) {
        g.origin = -g.extra;
        g.columns = total + 7 > 0 ? (total + 7) / COLUMN_PIXELS : 0;
    } else {
        g.origin = (g.width - MAX_GRID_WIDTH) / 2;
        g.columns = MAX_COLUMNS;
    }
    if (g.lines < 0) {
        g.band_height = 1, g.bands = 0;
    } else {
        g.band_height = (g.lines + 31) >> 5;
        g.bands = g.band_height > 0 ? ceil_div(g.lines, g.band_height) : 0;
    }
    g.sprites = 0;
    g.left = INT_MAX, g.right = INT_MIN;
    std::memset(g.column_bands, 0, sizeof g.column_bands);
}

// The sprite box of a textured rectangle command in the FIFO (before the
// draw offset).
void mark_textured_rect(u32 op) {
    const u32* w = g_gpu.gp0_cmd_buf;
    const i32 x = gpu_sext11(w[1]), y = gpu_sext11(w[1] >> 16);
    i32 width, height;
    switch ((op >> 3) & 3) {
    case 0: width = (i32)(w[3] & 0x3FF), height = (i32)((w[3] >> 16) & 0x1FF); break;
    case 1: width = height = 1; break;
    case 2: width = height = 8; break;
    default: width = height = 16; break;
    }
    ws_cover_mark_sprite(x, y, x + width, y + height);
}

bool is_textured_rect(u32 op) { return op >= 0x60 && op < 0x80 && (op & 0x04); }

}  // namespace

void ws_cover_reset() {
    s_grid.opened_once = s_grid.open = false;
    s_result = WsCoverResult{};
}

void ws_cover_note_command(u32 op) {
    if (op < 0x20) return;
    const u32 now = ws_now();
    Grid& g = s_grid;
    if (!g.opened_once || g.frame != now) {
        if (g.opened_once && (s32)(now - g.frame) < 0) s_result = WsCoverResult{};   // time went back
        else if (g.open) ws_cover_evaluate();
        open_grid(now);
    }
    if (!g.open) return;
    if (op < 0x60) {
        ws_cover_evaluate();   // the first polygon or line ends the 2D part
        return;
    }
    if (!is_textured_rect(op)) return;
    const WsPrimSources& src = ws_prim_sources();
    if (src.is_tagged_command() || src.classify_primitive() != 0) return;
    mark_textured_rect(op);
}

void ws_cover_mark_sprite(i32 x0, i32 y0, i32 x1, i32 y1) {
    Grid& g = s_grid;
    if (x1 <= x0 || y1 <= y0 || !g.open) return;
    ++g.sprites;
    g.left = x0 < g.left ? x0 : g.left;
    g.right = x1 > g.right ? x1 : g.right;
    // A column counts with 5 of its 8 pixels, a band by its centre line.
    i32 c0 = floor_div(x0 - g.origin + 3, COLUMN_PIXELS);
    i32 c1 = floor_div(x1 - g.origin + 3, COLUMN_PIXELS);
    c0 = c0 > 0 ? c0 : 0;
    c1 = c1 < g.columns ? c1 : g.columns;
    const i32 h = g.band_height, half = h / 2;
    i32 b0 = ceil_div(y0 - half, h), b1 = ceil_div(y1 - half, h);
    b0 = b0 > 0 ? b0 : 0;
    b1 = b1 < g.bands ? b1 : g.bands;
    const u32 mask = band_mask(b0, b1);
    if (mask == 0) return;
    for (i32 c = c0; c < c1; ++c) g.column_bands[c] |= mask;
}

// The margins of a full view: covered cells of the full bands (bands that
// 90% of the view's columns have) against the possible ones, in percent.
static i32 margin_percent(const Grid& g, i32 from, i32 to, u32 full_bands) {
    const i32 possible = (to - from) * std::popcount(full_bands);
    if (possible <= 0) return 100;
    i32 covered = 0;
    for (i32 c = from; c < to; ++c) covered += std::popcount(g.column_bands[c] & full_bands);
    return (i32)(100LL * covered / possible);
}

static bool qualifies(const Grid& g, i32 v0, i32 v1, const u32 all_bands) {
    const i32 view_columns = v1 - v0;
    u32 full_bands = 0;
    for (i32 b = 0; b < g.bands; ++b) {
        i32 having = 0;
        for (i32 c = v0; c < v1; ++c) having += (g.column_bands[c] >> b) & 1;
        if (100 * having >= FULL_PERCENT * view_columns) full_bands |= 1u << b;
    }
    full_bands &= all_bands;
    WsCoverResult& r = s_result;
    r.left_percent = margin_percent(g, 0, v0, full_bands);
    r.right_percent = margin_percent(g, v1, g.columns, full_bands);
    if (r.left_percent < 100 || r.right_percent < 100) {
        r.margins_open = true;
        return true;
    }
    // Covered margins: a 2D frame only when its sprites and grid stop short
    // of the widened picture's edge on one side.
    const bool short_left = g.origin > -g.extra && g.left > -g.extra;
    const bool short_right = g.origin + COLUMN_PIXELS * g.columns < g.width + g.extra &&
                             g.right < g.width + g.extra;
    return short_left || short_right;
}

void ws_cover_evaluate() {
    Grid& g = s_grid;
    if (!g.open) return;
    g.open = false;
    if (g.sprites == 0 || g.extra < 1 || g.width < 1 || g.lines < 1) return;
    const i32 v0 = (3 - g.origin) >> 3 > 0 ? (3 - g.origin) >> 3 : 0;
    const i32 v1 = (g.width - g.origin + 3) >> 3 < g.columns ? (g.width - g.origin + 3) >> 3 : g.columns;
    const u32 all_bands = band_mask(0, g.bands);
    WsCoverResult& r = s_result;
    r.frame = g.frame, r.sprites = g.sprites, r.left = g.left, r.right = g.right, r.extra = g.extra;
    r.full = r.margins_open = false;
    r.view_percent = r.left_percent = r.right_percent = 0;
    const s64 cells = (s64)g.bands * (v1 - v0);
    if (cells <= 0) return;
    s64 covered = 0;
    for (i32 c = v0; c < v1; ++c) covered += std::popcount(g.column_bands[c] & all_bands);
    r.view_percent = (i32)(100 * covered / cells);
    r.full = 100 * covered >= FULL_PERCENT * cells;
    if (!r.full || !qualifies(g, v0, v1, all_bands)) return;
    if (r.detected && g.frame - r.last_frame <= CONFIRM_FRAMES) {
        r.confirmed = true;
        r.confirmed_frame = g.frame;
    }
    r.detected = true;
    r.last_frame = g.frame;
}

void ws_cover_get_result(WsCoverResult* out) { *out = s_result; }

bool ws_cover_verdict_current(u32 now) {
    const WsCoverResult& r = s_result;
    return r.confirmed && r.confirmed_frame == r.last_frame && now - r.last_frame < VERDICT_FRAMES;
}
