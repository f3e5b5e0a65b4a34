// Widescreen site rules of the interpreter: the first rule that applies
// decides; when none does the plain result stands.
#include "gpu/ws_sites/ws_interp.h"

#include "core/cpu/mips.h"
#include "core/cpu/ws_analysis.h"
#include "gpu/ws_sites/ws_sites.h"

namespace {

i32 imm16(u32 insn) { return (i32)mips::imm_signed(insn); }
u32 uimm16(u32 insn) { return mips::imm_unsigned(insn); }
u32 rs_of(u32 insn) { return mips::rs(insn); }
u32 rt_of(u32 insn) { return mips::rt(insn); }

// A screen-width immediate inside a recognised screen-bounds function.
bool auto_bound(u32 pc, u32 insn) { return ws_is_auto_screen_x() && ws_is_screen_w_imm(uimm16(insn)) && cpu_ws_auto_bound_site(pc); }

// Bias rules of ADDI and ADDIU.
u32 biased(u32 pc, u32 sum) {
    // The lower test comes first, so an address in both bias tables is lowered, not raised. The
    // arithmetic is unsigned and wraps: sum 10 with a site margin of 53 gives 0xFFFFFFD5, which
    // reads as -43 when signed.
    if (ws_is_bias_lower_site(pc)) return sum - (u32)ws_get_site_margin();
    if (ws_is_bias_site(pc)) return sum + (u32)ws_get_site_margin();
    return sum;
}

}  // namespace

// Each step rewrites taken and hands it to the next: the widened sign test, then the keep rule,
// then the evaluator for the opcode. Reordering them changes the result where one address is in
// several tables.
bool interp_ws_branch(u32 pc, u32 insn, u32 rs_value, bool taken) {
    const u32 op = mips::opcode(insn), rt = rt_of(insn);
    const i32 x = (i32)rs_value;
    // For opcode 1 the rt field selects the branch. The linking forms have other rt values, so
    // they skip both sign rules but still reach the keep rule and the nclip evaluator.
    if (op == 1 && rt == 0) {   // BLTZ
        if (ws_is_bltz_site(pc) || (ws_is_auto_screen_x() && cpu_ws_auto_bltz_site(pc))) taken = ws_widen_bltz(x) != 0;
    } else if (op == 1 && rt == 1) {   // BGEZ
        if (ws_is_bgez_site(pc)) taken = ws_widen_bgez(x) != 0;
    }
    // A kept branch is not taken while widening.
    if (taken && ws_is_branch_keep_site(pc) && ws_get_margin() > 0) taken = false;
    if (op == 1 || op == 6 || op == 7) return ws_eval_nclip_branch(pc, insn, x, taken) != 0;
    // At a matching BNE site the evaluator decides from rs_value and the mask alone, so its answer
    // replaces even a branch the keep rule has just cancelled.
    if (op == 5) return ws_eval_masked_reject(pc, insn, rs_value, taken) != 0;
    return taken;
}

u32 interp_ws_imm_alu(const CpuContext* ctx, u32 pc, u32 insn, u32 rs_value, u32 plain) {
    const u32 op = mips::opcode(insn);
    const i32 imm = imm16(insn);
    i32 out = (i32)plain;
    switch (op) {
    case 0x08:   // ADDI
    case 0x09:   // ADDIU
        // The angle evaluator expects 0 in out on entry. If it declines, out is dropped and the
        // later rules work from plain.
        out = 0;
        if (ws_eval_angle_site(pc, insn, &out)) return (u32)out;
        // With rs zero the instruction loads a constant, so the immediate itself is the bound to
        // widen. A destination of register zero would discard the value.
        if (op == 0x09 && rs_of(insn) == 0 && rt_of(insn) != 0 && ws_is_signed_x_bound_site(pc, insn))
            return (u32)ws_widen_signed_x_bound(imm);
        return biased(pc, plain);
    case 0x0A:   // SLTI
        // The cone evaluator runs first and updates its counters and visibility cache when it
        // matches; the keep table is consulted only if it does not.
        if (ws_eval_aspect_cone_site(ctx, pc, insn, (i32)plain, &out) || ws_eval_keep_site(pc, insn, (i32)plain, &out))
            return (u32)out;
        if (ws_is_depth_site(pc)) return (i32)rs_value < ws_scale_depth_immediate(imm);
        if (ws_is_slti_lower_site(pc)) return (u32)ws_widen_slti_lower((i32)rs_value, insn);
        if (ws_is_slti_site(pc) || auto_bound(pc, insn)) return (u32)ws_widen_slti((i32)rs_value, imm);
        return plain;
    case 0x0B:   // SLTIU
        if (ws_eval_keep_site(pc, insn, (i32)plain, &out)) return (u32)out;
        if (ws_is_depth_site(pc)) return rs_value < (u32)ws_scale_depth_immediate(imm);
        if (ws_is_vxrange_site(pc)) return (u32)ws_widen_vxrange((i32)rs_value, insn);
        // The limit grows by a margin on each side. With immediate 320 and margin 53 it becomes
        // 426, so an x already biased by 53 passes from -53 to 372; anything further left wraps to
        // a huge unsigned value and fails.
        if (ws_is_range_site(pc)) return rs_value < (u32)(imm + 2 * ws_get_site_margin());
        if (auto_bound(pc, insn)) return (u32)ws_widen_screen_sltiu((i32)rs_value, uimm16(insn));
        return plain;
    case 0x0D:   // ORI
        // ORI zero-extends its immediate, so the bound is taken from uimm16 here and from the
        // signed form for ADDIU.
        if (rs_of(insn) == 0 && rt_of(insn) != 0 && ws_is_signed_x_bound_site(pc, insn))
            return (u32)ws_widen_signed_x_bound((i32)uimm16(insn));
        return plain;
    case 0x0F:   // LUI
        // Here plain is the full register value after LUI's shift, so it goes to the x-scale
        // transform instead of the one for bare immediates.
        if (ws_is_signed_x_bound_site(pc, insn)) return (u32)ws_widen_x_scale((i32)plain);
        return plain;
    default:
        return plain;
    }
}

u32 interp_ws_reg_alu(const CpuContext* ctx, u32 pc, u32 insn, u32 rs_value, u32 rt_value, u32 plain) {
    i32 out = (i32)plain;
    // Only the function field is examined, so the caller must pass register-form instructions; the
    // low bits of an immediate form could look like SLT.
    switch (insn & 0x3F) {
    case 0x22:   // SUB
    case 0x23:   // SUBU
        // Negating rt plus the margin moves the result further left: rt 100 with margin 53 gives
        // -153.
        if (rs_of(insn) == 0 && ws_is_negsub_site(pc)) return 0u - (rt_value + (u32)ws_get_margin());
        return plain;
    case 0x2A:   // SLT
        // The first evaluator that matches writes out. The last return value can be ignored
        // because out still holds plain when none match.
        if (!ws_eval_scale_site(pc, insn, rs_value, rt_value, &out) &&
            !ws_eval_aspect_cone_site(ctx, pc, insn, (i32)plain, &out))
            ws_eval_keep_site(pc, insn, (i32)plain, &out);
        return (u32)out;
    case 0x2B:   // SLTU
        if (!ws_eval_scale_site(pc, insn, rs_value, rt_value, &out)) ws_eval_keep_site(pc, insn, (i32)plain, &out);
        return (u32)out;
    default:
        return plain;
    }
}

u32 interp_ws_load(u32 pc, u32 insn, u32 value) {
    if ((mips::opcode(insn)) == 0x23) {   // LW
        if (ws_is_local_viewport_width_site(pc)) return (u32)ws_widen_split_width((i32)value);
        if (ws_is_plane_nx_site(pc)) return (u32)ws_scale_plane_nx((i32)value);
        if (ws_is_xclip_load_site(pc)) return (u32)ws_widen_xclip_load((i32)value);
    }
    // Halfword loads come straight here, and an LW arrives only after failing the three tests
    // above.
    if (ws_is_clip_edge_x_load_site(pc)) return (u32)ws_widen_clip_edge_x((i32)value, ws_get_clip_edge_width());
    return value;
}

u32 interp_ws_store_half(u32 pc, u32 value) {
    if (!ws_is_backdrop_x_site(pc)) return value;
    // The low half is sign-extended before the adjustment, so a stored 0xFFF0 is treated as x =
    // -16.
    return (u32)ws_adjust_backdrop_x((i32)(s16)(value & 0xFFFF));
}

bool interp_ws_backdrop(u32 pc, u32* value) {
    if (!ws_is_auto_backdrop_active()) return false;
    u8 kind = 0;
    s16 step = 0;
    // Kind stays 0 unless the analysis claims pc, and then *value is left untouched. Kind 2 sets
    // the right flag; other nonzero kinds clear it.
    cpu_ws_backdrop_site(pc, &kind, &step);
    if (kind == 0) return false;
    *value = (u32)ws_extend_backdrop_x((i32)*value, kind == 2, step);
    return true;
}

// The entries are matched to the table's fields by position, so their order must follow the
// declaration of InterpWsRules.
const InterpWsRules gpu_interp_ws_rules = {interp_ws_branch, interp_ws_imm_alu, interp_ws_reg_alu,
                                           interp_ws_load,   interp_ws_store_half, interp_ws_backdrop};
