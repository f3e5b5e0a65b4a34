// The keyed site tables: entries matched by physical address and by the
// instruction word expected there (a site whose code was replaced is not a
// site), searched in their given order. Masked reject, keep, scale, angle
// and signed-x-bound sites, their setters and evaluators.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "gpu/ws_sites/ws_sites.h"
#include "gpu/ws_sites/ws_sites_internal.h"

namespace {

// The mask is applied to the branch's rs value; the branch's own comparison plays no part once the
// entry matches.
struct MaskedRejectSite {
    u32 address, expected, reject_mask;
};
struct KeepSite {
    u32 address, expected;
    i32 result;   // 0 or 1
};
// Only the operand named here is scaled, by the entry's own half_extent; the other side of the
// comparison stays as the game computed it.
struct ScaleSite {
    u32 address, expected;
    u32 operand;   // 0 rs, 1 rt
    i32 half_extent;
};
struct KeyedSite {
    u32 address, expected;
};

// In each table only the entries below its count are valid. A setter overwrites from the front and
// leaves older entries beyond the new count, so lookups must stop at the count.
MaskedRejectSite s_masked[WS_SITE_TABLE_CAP];
i32 s_masked_count = 0;
KeepSite s_keep[WS_SITE_TABLE_CAP];
i32 s_keep_count = 0;
ScaleSite s_scale[WS_SITE_TABLE_CAP];
i32 s_scale_count = 0;
KeyedSite s_angle[WS_SITE_TABLE_CAP];
i32 s_angle_count = 0;
KeyedSite s_signed_x[WS_SIGNED_X_BOUND_CAP];
i32 s_signed_x_count = 0;

WsAngleSiteStats s_angle_stats = {};

// The number of entries to keep: 0 when a needed array is missing.
i32 kept(i32 count, i32 cap, std::initializer_list<const u32*> arrays) {
    // One missing array empties the whole table, so the setters never index a null pointer in
    // their copy loops.
    for (const u32* a : arrays)
        if (!a) return 0;
    // A negative count becomes 0 and one above the cap is cut to the cap, which keeps the copy
    // loops inside the fixed arrays.
    return std::clamp(count, 0, cap);
}

// The first match wins, so a later duplicate of the same address and word has no effect. The
// result points into the static table, whose contents change when its setter runs again.
template <typename Site>
const Site* find(const Site* sites, i32 count, u32 address, u32 insn) {
    // Masking lets mirrored addresses match one entry: 0x80012340 and 0xA0012340 both become
    // 0x00012340. The setters store addresses masked the same way.
    const u32 a = address & WS_PHYS_MASK;
    // The word must match exactly. An expected value of 0 is no wildcard here, unlike in the
    // aspect-cone evaluator.
    for (i32 i = 0; i < count; ++i)
        if (sites[i].address == a && sites[i].expected == insn) return &sites[i];
    return nullptr;
}

}  // namespace

void ws_set_masked_reject_sites(const u32* addresses, const u32* expected, const u32* reject_masks, i32 count) {
    // This must precede kept, which would clamp the count and hide the excess.
    if (count > WS_SITE_TABLE_CAP) {
        // The configuration loader never passes more; anything else is a
        // broken caller, and a cut table would change the game silently.
        std::fprintf(stderr, "corvane: invalid masked reject site count %d\n", count);
        // _Exit runs no exit handlers and need not flush streams, so the message is flushed first.
        std::fflush(stderr);
        std::_Exit(1);
    }
    s_masked_count = kept(count, WS_SITE_TABLE_CAP, {addresses, expected, reject_masks});
    for (i32 i = 0; i < s_masked_count; ++i)
        s_masked[i] = MaskedRejectSite{addresses[i] & WS_PHYS_MASK, expected[i], reject_masks[i]};
    // The group is reported even when the table ends up empty, so that loading nothing withdraws
    // an earlier table.
    ws_sites_note_loaded(WS_GROUP_MASKED, s_masked_count > 0);
}

void ws_set_keep_sites(const u32* addresses, const u32* expected, const u32* results, i32 count) {
    s_keep_count = kept(count, WS_SITE_TABLE_CAP, {addresses, expected, results});
    for (i32 i = 0; i < s_keep_count; ++i)
        s_keep[i] = KeepSite{addresses[i] & WS_PHYS_MASK, expected[i], results[i] != 0 ? 1 : 0};
    ws_sites_note_loaded(WS_GROUP_KEEP, s_keep_count > 0);
}

void ws_set_scale_sites(const u32* addresses, const u32* expected, const u32* operands, const u32* half_extents,
                        i32 count) {
    s_scale_count = kept(count, WS_SITE_TABLE_CAP, {addresses, expected, operands, half_extents});
    // Any nonzero operand is stored as 1, which lets the evaluator test for exactly 1.
    for (i32 i = 0; i < s_scale_count; ++i)
        s_scale[i] = ScaleSite{addresses[i] & WS_PHYS_MASK, expected[i], operands[i] != 0 ? 1u : 0u,
                               (i32)half_extents[i]};
    ws_sites_note_loaded(WS_GROUP_SCALE, s_scale_count > 0);
}

void ws_set_angle_sites(const u32* addresses, const u32* expected, i32 count) {
    s_angle_count = kept(count, WS_SITE_TABLE_CAP, {addresses, expected});
    for (i32 i = 0; i < s_angle_count; ++i) s_angle[i] = KeyedSite{addresses[i] & WS_PHYS_MASK, expected[i]};
    // The statistics restart with each load, so they describe the current table only.
    s_angle_stats = {};
    ws_sites_note_loaded(WS_GROUP_ANGLE, s_angle_count > 0);
}

void ws_set_signed_x_bounds(const u32* addresses, const u32* expected, i32 count) {
    s_signed_x_count = kept(count, WS_SIGNED_X_BOUND_CAP, {addresses, expected});
    for (i32 i = 0; i < s_signed_x_count; ++i)
        s_signed_x[i] = KeyedSite{addresses[i] & WS_PHYS_MASK, expected[i]};
    ws_sites_note_loaded(WS_GROUP_SIGNED_X, s_signed_x_count > 0);
}

bool ws_is_signed_x_bound_site(u32 address, u32 insn) {
    return find(s_signed_x, s_signed_x_count, address, insn) != nullptr;
}

i32 ws_eval_masked_reject(u32 address, u32 insn, u32 value, i32 taken) {
    const MaskedRejectSite* s = find(s_masked, s_masked_count, address, insn);
    return s ? ws_masked_reject_taken(value, s->reject_mask) : taken;
}

// When nothing matches, *out is left alone. The interpreter's SLT and SLTU rules rely on this to
// fall back to the plain result.
bool ws_eval_keep_site(u32 address, u32 insn, i32 computed, i32* out) {
    const KeepSite* s = find(s_keep, s_keep_count, address, insn);
    if (!s) return false;
    *out = ws_keep_result(computed, s->result);
    return true;
}

bool ws_eval_scale_site(u32 address, u32 insn, u32 rs_value, u32 rt_value, i32* out) {
    const ScaleSite* s = find(s_scale, s_scale_count, address, insn);
    if (!s) return false;
    if (s->operand == 1) rt_value = (u32)ws_scale_operand((i32)rt_value, s->half_extent);
    else rs_value = (u32)ws_scale_operand((i32)rs_value, s->half_extent);
    // The comparison is redone after scaling and must keep the instruction's signedness: -1
    // against 5 gives 1 for SLT, but 0 for SLTU, where -1 is 0xFFFFFFFF.
    const bool is_slt = (insn & 0x3F) == 0x2A;
    *out = is_slt ? ((i32)rs_value < (i32)rt_value) : (rs_value < rt_value);
    return true;
}

// The angle comes from the instruction's signed immediate alone, without adding rs. For the word
// 0x24020200 the angle passed on is 512.
bool ws_eval_angle_site(u32 address, u32 insn, i32* out) {
    if (!find(s_angle, s_angle_count, address, insn)) return false;
    *out = ws_widen_site_angle((i32)(s16)(insn & 0xFFFF));
    return true;
}

void ws_note_angle_site(i32 in, i32 out) {
    ++s_angle_stats.calls;
    if (out == in) ++s_angle_stats.unchanged;
    // Both maxima start at 0 and compare as signed values, so negative angles never show up in
    // them.
    s_angle_stats.largest_in = std::max(s_angle_stats.largest_in, in);
    s_angle_stats.largest_out = std::max(s_angle_stats.largest_out, out);
}

void ws_get_angle_site_stats(WsAngleSiteStats* out) {
    // The caller receives a copy, which later calls do not update.
    if (out) *out = s_angle_stats;
}
