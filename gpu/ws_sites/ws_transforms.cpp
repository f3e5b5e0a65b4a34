// The transforms applied at widescreen patch sites. Each reads the margin
// afresh; with no widening (margin 0, or negative where a form does not
// use it) each gives the instruction's plain result.
#include <algorithm>
#include <cstdint>

#include "gpu/widescreen/display_info.h"
#include "gpu/setup/setup.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/ws_sites/ws_sites.h"
#include "gpu/ws_sites/ws_sites_internal.h"

namespace {

i32 imm16_of(u32 insn) { return (i32)(s16)(insn & 0xFFFF); }

// n / d rounded to the nearest, halves away from zero (d > 0).
s64 div_round(s64 n, s64 d) { return n >= 0 ? (n + d / 2) / d : -((d / 2 - n) / d); }

// (n + s) / d truncating, with s = half of d carrying the sign of n: the
// centre-relative rounding of the backdrop forms.
s64 div_round_signed(s64 n, s64 d) {
    const s64 s = n < 0 ? -(d / 2) : d / 2;
    return (n + s) / d;
}

}  // namespace

i32 ws_widen_slti(i32 x, i32 imm16) { return x < imm16 + ws_get_margin(); }
i32 ws_widen_slti_lower(i32 x, u32 insn) { return x < imm16_of(insn) - ws_get_margin(); }

i32 ws_widen_vxrange(i32 x, u32 insn) {
    const u32 m = (u32)ws_get_margin();
    return (((u32)x + m) & 0xFFFFu) < (u32)imm16_of(insn) + 2 * m;
}

i32 ws_widen_screen_sltiu(i32 x, u32 uimm16) {
    const u32 m = (u32)ws_get_margin();
    return (u32)(i32)(s16)(x & 0xFFFF) + m < uimm16 + 2 * m;
}

i32 ws_widen_bltz(i32 x) { return (s64)x < -(s64)ws_get_margin(); }

i32 ws_widen_bgez(i32 x) { return (s64)x >= -(s64)std::max(ws_get_margin(), 0); }

i32 ws_scale_depth_immediate(i32 imm) {
    i32 w = 0, h = 0;
    ws_get_aspect(&w, &h);
    if (ws_get_margin() <= 0 || h <= 0) return imm;
    return (i32)div_round((s64)imm * 3 * w, 4 * (s64)h);
}

i32 ws_scale_plane_nx(i32 word) {
    if (ws_get_margin() <= 0) return word;
    i32 half = 0, widened = 0;
    s64 num, den;
    if (ws_get_split_geometry(nullptr, &half, &widened, nullptr)) {
        num = half, den = widened;
    } else {
        i32 w = 0, h = 0;
        ws_get_aspect(&w, &h);
        num = 4 * (s64)h, den = 3 * (s64)w;
    }
    if (den <= 0) return word;
    return (i32)div_round((s64)word * num, den);
}

i32 ws_widen_xclip_load(i32 word) { return ws_get_margin() > 0 ? 0x7FFFFFFF : word; }

i32 ws_widen_clip_edge_x(i32 value, i32 clip_edge_width) {
    const i32 m = ws_get_margin();
    if (m <= 0) return value;
    if (value == 0) return -m;
    if (value == clip_edge_width) return clip_edge_width + m;
    return value;
}

i32 ws_widen_split_width(i32 word) {
    if (ws_get_mode() != 1 || !ws_is_split_on() || !ws_is_split_state_active()) return word;
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    if (word <= 0 || 2 * (s64)word != d.width) return word;
    // The engine's own ratio (3W:4H), not the inverse primitive set-up applies.
    const i32 num = ws_settings().squash_num, den = ws_settings().squash_den;
    if (den <= 0) return word;
    return (i32)(((s64)word * num + den - 1) / den);
}

i32 ws_widen_signed_x_bound(i32 imm) {
    const i32 m = ws_get_margin();
    if (imm < 0) return imm - m;
    if (imm > 0) return imm + m;
    return 0;
}

i32 ws_widen_x_scale(i32 value) {
    const i32 m = ws_get_margin();
    if (m <= 0) return value;
    return (i32)((s64)value * (320 + 2 * (s64)m) / 320);
}

i32 ws_adjust_backdrop_x(i32 x) {
    i32 origin = 0;
    if (!ws_get_split_geometry(&origin, nullptr, nullptr, nullptr)) origin = 0;
    const s64 view = ws_get_view_width();
    const s64 c = origin + view / 2, r = x - c;
    if (ws_is_native_wide_frame() && view > 0) {
        const s64 e = ws_get_nw_extra();
        return (i32)(c + div_round_signed((view + 2 * e) * r, view));
    }
    const i32 num = ws_settings().squash_num, den = ws_settings().squash_den;
    if (num != den && num > 0 && !ws_is_native_43_frame()) return (i32)(c + div_round_signed(r * den, num));
    return x;
}

i32 ws_extend_backdrop_x(i32 value, i32, i32) { return value; }

i32 ws_masked_reject_taken(u32 value, u32 reject_mask) {
    return ws_get_margin() > 0 ? (value & reject_mask) != 0 : value != 0;
}

i32 ws_keep_result(i32 computed, i32 result) { return ws_get_margin() > 0 ? (result != 0) : computed; }

i32 ws_scale_operand(i32 value, i32 half_extent) {
    const i32 m = ws_get_margin();
    if (half_extent <= 0 || m <= 0) return value;
    const s64 scaled = (s64)value * ((s64)half_extent + m) / half_extent;
    return (i32)std::clamp<s64>(scaled, INT32_MIN, INT32_MAX);
}

i32 ws_widen_site_angle(i32 angle) {
    const i32 m = ws_get_margin();
    const i32 out = m > 0 ? ws_widen_angle(angle, m) : angle;
    ws_note_angle_site(angle, out);
    return out;
}

// No NCLIP site table is loaded in this system: the decision stands.
i32 ws_eval_nclip_branch(u32, u32, i32, i32 taken) { return taken; }

// No backdrop watch is ever set in this system, so there is no sample to take.
void ws_note_backdrop_object(CpuContext*) {}
