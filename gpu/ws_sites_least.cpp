// Least form of the widescreen patch sites until the site tables exist: no
// table is loaded and no automatic mode is on, so every test answers "no
// site" and every evaluator leaves the plain result (the margins are the
// widescreen engine's). The transforms give their results without widening.
#include "gpu/ws_sites.h"



bool ws_is_bias_site(u32) { return false; }
bool ws_is_bias_lower_site(u32) { return false; }
bool ws_is_slti_site(u32) { return false; }
bool ws_is_slti_lower_site(u32) { return false; }
bool ws_is_range_site(u32) { return false; }
bool ws_is_vxrange_site(u32) { return false; }
bool ws_is_depth_site(u32) { return false; }
bool ws_is_negsub_site(u32) { return false; }
bool ws_is_plane_nx_site(u32) { return false; }
bool ws_is_xclip_load_site(u32) { return false; }
bool ws_is_bltz_site(u32) { return false; }
bool ws_is_bgez_site(u32) { return false; }
bool ws_is_branch_keep_site(u32) { return false; }
bool ws_is_clip_edge_x_load_site(u32) { return false; }
bool ws_is_local_viewport_width_site(u32) { return false; }
bool ws_is_backdrop_x_site(u32) { return false; }
bool ws_is_signed_x_bound_site(u32, u32) { return false; }
bool ws_is_screen_w_imm(u32 imm) { return imm == 320 || imm == 321; }
bool ws_is_auto_screen_x() { return false; }
bool ws_is_auto_backdrop_active() { return false; }
i32 ws_get_clip_edge_width() { return 320; }

bool ws_eval_keep_site(u32, u32, i32, i32*) { return false; }
bool ws_eval_scale_site(u32, u32, u32, u32, i32*) { return false; }
bool ws_eval_angle_site(u32, u32, i32*) { return false; }
bool ws_eval_aspect_cone_site(const CpuContext*, u32, u32, i32, i32*) { return false; }
i32 ws_eval_masked_reject(u32, u32, u32, i32 taken) { return taken; }
i32 ws_eval_nclip_branch(u32, u32, i32, i32 taken) { return taken; }

static i32 imm16_of(u32 insn) { return (i32)(s16)(insn & 0xFFFF); }

i32 ws_widen_slti(i32 x, i32 imm16) { return x < imm16; }
i32 ws_widen_slti_lower(i32 x, u32 insn) { return x < imm16_of(insn); }
// Without widening these two still compare the low 16 bits of x.
i32 ws_widen_vxrange(i32 x, u32 insn) { return ((u32)x & 0xFFFFu) < (u32)imm16_of(insn); }
i32 ws_widen_screen_sltiu(i32 x, u32 uimm16) { return (u32)(i32)(s16)(x & 0xFFFF) < uimm16; }
i32 ws_widen_bltz(i32 x) { return x < 0; }
i32 ws_widen_bgez(i32 x) { return x >= 0; }
i32 ws_scale_depth_immediate(i32 imm) { return imm; }
i32 ws_scale_plane_nx(i32 word) { return word; }
i32 ws_widen_xclip_load(i32 word) { return word; }
i32 ws_widen_clip_edge_x(i32 value, i32) { return value; }
i32 ws_widen_split_width(i32 word) { return word; }
i32 ws_widen_signed_x_bound(i32 imm) { return imm; }
i32 ws_widen_x_scale(i32 value) { return value; }
i32 ws_adjust_backdrop_x(i32 x) { return x; }
i32 ws_extend_backdrop_x(i32 value, i32, i32) { return value; }
