// Widescreen patch sites as the interpreter consults them: per-kind site
// tests by guest address, evaluators that look their own site up, and the
// transforms applied at a site. Every address is taken physical (masked with
// 0x1FFFFFFF). Emulation thread only.
#pragma once
#include "core/cpu/interp_ws.h"
#include "platform/types.h"

struct CpuContext;

// ws_interp_rules_armed (core/cpu/interp_ws.h) is nonzero while any site
// table is loaded or an automatic mode is on. With it 0 every test below
// answers "no site", so the interpreter may skip them.

i32 ws_get_margin();        // columns added per side; <= 0 means no widening
i32 ws_get_site_margin();   // the cull-site margin

bool ws_is_bias_site(u32 address);
bool ws_is_bias_lower_site(u32 address);
bool ws_is_slti_site(u32 address);
bool ws_is_slti_lower_site(u32 address);
bool ws_is_range_site(u32 address);
bool ws_is_vxrange_site(u32 address);
bool ws_is_depth_site(u32 address);
bool ws_is_negsub_site(u32 address);
bool ws_is_plane_nx_site(u32 address);
bool ws_is_xclip_load_site(u32 address);
bool ws_is_bltz_site(u32 address);
bool ws_is_bgez_site(u32 address);
bool ws_is_branch_keep_site(u32 address);
bool ws_is_clip_edge_x_load_site(u32 address);
bool ws_is_local_viewport_width_site(u32 address);
bool ws_is_backdrop_x_site(u32 address);
bool ws_is_signed_x_bound_site(u32 address, u32 insn);
bool ws_is_screen_w_imm(u32 imm);
bool ws_is_auto_screen_x();
bool ws_is_auto_backdrop_active();
i32 ws_get_clip_edge_width();

// Evaluators: true when a site matched, with the result in *out (which holds
// the plain result on entry; 0 for the angle site).
bool ws_eval_keep_site(u32 address, u32 insn, i32 computed, i32* out);
bool ws_eval_scale_site(u32 address, u32 insn, u32 rs_value, u32 rt_value, i32* out);
bool ws_eval_angle_site(u32 address, u32 insn, i32* out);
bool ws_eval_aspect_cone_site(const CpuContext* ctx, u32 address, u32 insn, i32 computed, i32* out);
// These return the branch decision to use.
i32 ws_eval_masked_reject(u32 address, u32 insn, u32 value, i32 taken);
i32 ws_eval_nclip_branch(u32 address, u32 insn, i32 value, i32 taken);

// Transforms at a site.
i32 ws_widen_slti(i32 x, i32 imm16);
i32 ws_widen_slti_lower(i32 x, u32 insn);
i32 ws_widen_vxrange(i32 x, u32 insn);
i32 ws_widen_screen_sltiu(i32 x, u32 uimm16);
i32 ws_widen_bltz(i32 x);
i32 ws_widen_bgez(i32 x);
i32 ws_scale_depth_immediate(i32 imm);
i32 ws_scale_plane_nx(i32 word);
i32 ws_widen_xclip_load(i32 word);
i32 ws_widen_clip_edge_x(i32 value, i32 clip_edge_width);
i32 ws_widen_split_width(i32 word);
i32 ws_widen_signed_x_bound(i32 imm);
i32 ws_widen_x_scale(i32 value);
i32 ws_adjust_backdrop_x(i32 x);
i32 ws_extend_backdrop_x(i32 value, i32 right_flag, i32 step);
