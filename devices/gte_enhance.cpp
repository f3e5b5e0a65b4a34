// Picture enhancements of the perspective transforms and NCLIP: the
// field-of-view ratio that scales the projection distance H, the
// horizontal squash of projected X for the widescreen engine's GTE-squash
// mode (lifted for frames the engine draws at 4:3, and never applied at the
// exempt sites), and NCLIP's orientation from precise screen positions.
//
// A transform's site is the guest return address register (r31) at the
// time it runs, masked to 29 bits. The GTE command has no address of its
// own in translated code, while r31 is in the context in every tier; it
// names the caller of the routine that projects (the same address the
// view-vertex capture keys its records by), so one configured site exempts
// every transform of that routine when called from there.
#include <numeric>

#include "core/abi/cpu_context.h"
#include "devices/gte_enhance.h"
#include "devices/gte_regs.h"
#include "devices/pgxp.h"
#include "devices/pgxp_geometry.h"
#include "core/dispatch/native_port.h"
#include "core/exc/savestate_port.h"

namespace {

constexpr u32 MAX_EXEMPT = 32;
constexpr u32 SITE_MASK = 0x1FFFFFFFu;

bool neutral_no() { return false; }
void neutral_tracking() { pgxp_set_enabled(pgxp_geometry_correction_enabled()); }
const GteWidescreenQueries k_engine = {neutral_no, neutral_no, neutral_tracking, nullptr};

struct Enhance {
    s32 squash_num = 1, squash_den = 1;   // 1:1 = off
    s32 fov_num = 1, fov_den = 1;         // 1:1 = off
    u32 exempt_count = 0;
    u32 exempt[MAX_EXEMPT] = {};
    const GteWidescreenQueries* ws = &k_engine;
};
Enhance s_enh;

bool site_exempt(u32 site) {
    for (u32 i = 0; i < s_enh.exempt_count; ++i)
        if (s_enh.exempt[i] == site) return true;
    return false;
}

void note_adjusted() {
    gte_transform_adjusted = s_enh.squash_num != s_enh.squash_den || s_enh.fov_num != s_enh.fov_den;
}

}  // namespace

bool gte_transform_adjusted = false;

void gte_set_widescreen_queries(const GteWidescreenQueries* queries) { s_enh.ws = queries ? queries : &k_engine; }

void gte_ws_update_vertex_tracking() {
    if (s_enh.ws->update_vertex_tracking) s_enh.ws->update_vertex_tracking();
    else neutral_tracking();
}

void gte_ws_note_vertices(int count) {
    if (s_enh.ws->note_vertices) s_enh.ws->note_vertices(count);
}

// 4:3 squashed into w:h: X × (4h / 3w), reduced.
void gte_set_widescreen_aspect(i32 w, i32 h) {
    s_enh.squash_num = s_enh.squash_den = 1;
    note_adjusted();
    if (w <= 0 || h <= 0) return;
    const s64 num = 4 * (s64)h, den = 3 * (s64)w;
    const s64 g = std::gcd(num, den);
    if (num / g > INT32_MAX || den / g > INT32_MAX) return;   // no aspect is that extreme
    s_enh.squash_num = (s32)(num / g);
    s_enh.squash_den = (s32)(den / g);
    note_adjusted();
}

void gte_get_widescreen_squash(i32* num, i32* den) {
    *num = s_enh.squash_num;
    *den = s_enh.squash_den;
}

i32 gte_set_fov_ratio(i32 num, i32 den) {
    const bool valid = num > 0 && den > 0;
    s_enh.fov_num = valid ? num : 1;
    s_enh.fov_den = valid ? den : 1;
    note_adjusted();
    return 1;
}

// H × num / den, at least 1 and at most 0xFFFF; a netplay session keeps H
// so that every peer projects alike.
u32 gte_projection_distance(u32 h) {
    if (s_enh.fov_num == s_enh.fov_den || h == 0 || netplay_is_active()) return h;
    const u64 p = (u64)h * (u64)s_enh.fov_num;
    if (p < (u64)s_enh.fov_den) return 1;
    const u64 scaled = p / (u64)s_enh.fov_den;
    return scaled < 0xFFFF ? (u32)scaled : 0xFFFFu;
}

bool gte_squash_ratio(const CpuContext* ctx, s32* num, s32* den) {
    if (s_enh.squash_num == s_enh.squash_den) return false;
    if (s_enh.ws->native_43_frame()) return false;
    if (s_enh.exempt_count && site_exempt(ctx->gpr[GPR_RA] & SITE_MASK)) return false;
    *num = s_enh.squash_num;
    *den = s_enh.squash_den;
    return true;
}

void gte_set_widescreen_exempt_sites(const u32* sites, s64 count) {
    s_enh.exempt_count = 0;
    if (!sites || count <= 0) return;
    s_enh.exempt_count = count > (s64)MAX_EXEMPT ? MAX_EXEMPT : (u32)count;
    for (u32 i = 0; i < s_enh.exempt_count; ++i) s_enh.exempt[i] = sites[i] & SITE_MASK;
}

// NCLIP. Precise culling: when the integer orientation of SXY0-SXY2
// disagrees with the one of their precise positions, MAC0 takes the
// precise one (the area in whole pixels, at least 1). The last-NCLIP record
// keeps the precise orientation for native modules that test MAC0
// themselves (gte_nclip_sign_hook).
namespace {

struct Nclip {
    s32 last_value = 0;
    s8 last_sign = 0;
    bool last_valid = false;
    GteNclipCounters counters{};
};
Nclip s_nclip;

inline s32 sign_of(s64 v) { return (v > 0) - (v < 0); }

// The precise positions of SXY0-SXY2 from the GTE register shadow: current,
// both coordinates valid, recorded for the register's present word, and,
// when `checked`, passing the consistency test.
bool precise_screen(const CpuContext* ctx, bool checked, s64 x[3], s64 y[3]) {
    for (u32 i = 0; i < 3; ++i) {
        const u32 word = ctx->gte_data[GTE_SXY0 + i];
        const PgxpCell* c = pgxp_gte_data_cell(GTE_SXY0 + i);
        if (!pgxp_cell_current(c) || (c->flags & (PGXP_X_VALID | PGXP_Y_VALID)) != (PGXP_X_VALID | PGXP_Y_VALID) ||
            c->value != word)
            return false;
        if (checked && pgxp_check_precise_xy(c->x, c->y, (s16)(u16)word, (s16)(u16)(word >> 16), word, c->flags))
            return false;
        x[i] = c->x;
        y[i] = c->y;
    }
    return true;
}

// Twice the signed area in 32.32 (the integer MAC0's orientation).
inline s64 precise_area(const s64 x[3], const s64 y[3]) {
    return (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
}

}  // namespace

s32 gte_nclip_adjust(const CpuContext* ctx, s32 mac0) {
    const bool native_run = pgxp_in_native_run();
    s64 x[3], y[3];
    if (pgxp_geometry_correction_enabled() && pgxp_hooks_active && !native_run && !native_in_shadow() &&
        precise_screen(ctx, true, x, y)) {
        const s64 p = precise_area(x, y);
        if (p != 0 && sign_of(p) != sign_of(mac0) && pgxp_culling_enabled()) {
            const u64 magnitude = p < 0 ? (u64)-p : (u64)p;
            u64 whole = (magnitude + 0x80000000u) >> 32;
            whole = whole < 1 ? 1 : whole > 0x7FFFFFFF ? 0x7FFFFFFF : whole;
            mac0 = p < 0 ? -(s32)whole : (s32)whole;
            ++s_nclip.counters.culled_flips;
        }
    }
    s_nclip.last_value = mac0;
    s_nclip.last_valid = false;
    if (!native_run && s_enh.ws->precise_nclip_active() && precise_screen(ctx, false, x, y)) {
        s_nclip.last_sign = (s8)sign_of(precise_area(x, y));
        s_nclip.last_valid = true;
    }
    return mac0;
}

i32 gte_nclip_sign_hook(i32 value, u32 site) {
    ++s_nclip.counters.sign_calls;
    s_nclip.counters.last_site = site;
    if (s_nclip.last_valid && value == s_nclip.last_value) {
        ++s_nclip.counters.precise_answers;
        return s_nclip.last_sign;
    }
    return sign_of(value);
}

void gte_forget_last_nclip(void) { s_nclip.last_valid = false; }
void gte_get_nclip_counters(GteNclipCounters* out) { *out = s_nclip.counters; }
