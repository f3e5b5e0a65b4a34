// Widescreen patch sites: guest instructions whose outcome is relaxed while
// the picture is widened, so that the game's own 4:3 culling and clipping
// lets the extra columns through. Main loads the site tables once at
// start-up from the game configuration; the interpreter asks per executed
// instruction whether it is a site of a kind and then uses the transform
// instead of the plain result; native modules call the transforms directly
// through the native service table. Every address is taken physical
// (masked with 0x1FFFFFFF), so the KUSEG, KSEG0 and KSEG1 forms are one
// site. Emulation thread only.
#pragma once
#include "core/cpu/interp_ws.h"
#include "platform/types.h"

struct CpuContext;

// ws_interp_rules_armed (core/cpu/interp_ws.h) is nonzero while any site
// table or list is loaded or an automatic mode is on. With it 0 every test
// below answers "no site", so the interpreter may skip them.

constexpr i32 WS_SITE_TABLE_CAP = 256;      // plain and keyed tables
constexpr i32 WS_SIGNED_X_BOUND_CAP = 64;
constexpr i32 WS_SITE_LIST_CAP = 16;        // backdrop x, local-viewport width
constexpr i32 WS_SCREEN_IMM_CAP = 8;

// --- Setters (start-up). A null list or a negative count is an empty list;
// each call replaces its tables entirely. Plain lists longer than 256 are
// cut with a notice on standard error (the bias-lower list silently).
void ws_set_cull_sites(const u32* bias, i32 bias_count, const u32* slti, i32 slti_count, const u32* range,
                       i32 range_count);
void ws_set_bias_lower_sites(const u32* list, i32 count);
void ws_set_slti_lower_sites(const u32* list, i32 count);
void ws_set_negsub_sites(const u32* list, i32 count);
void ws_set_vxrange_sites(const u32* list, i32 count);
void ws_set_depth_sites(const u32* list, i32 count);
void ws_set_plane_nx_sites(const u32* list, i32 count);
void ws_set_xclip_load_sites(const u32* list, i32 count);
void ws_set_branch_sites(const u32* bltz, i32 bltz_count, const u32* bgez, i32 bgez_count, const u32* keep,
                         i32 keep_count);
void ws_set_clip_edge_sites(const u32* list, i32 count, u32 width);   // width 0: 320
// Ends the process with a message for a count above 256.
void ws_set_masked_reject_sites(const u32* addresses, const u32* expected, const u32* reject_masks, i32 count);
void ws_set_keep_sites(const u32* addresses, const u32* expected, const u32* results, i32 count);
void ws_set_scale_sites(const u32* addresses, const u32* expected, const u32* operands, const u32* half_extents,
                        i32 count);
void ws_set_angle_sites(const u32* addresses, const u32* expected, i32 count);   // clears the angle statistics
void ws_set_signed_x_bounds(const u32* addresses, const u32* expected, i32 count);
// An empty list keeps (or restores) the defaults: widths 320 and 321,
// heights 224 and 241.
void ws_set_screen_imms(const u32* widths, i32 width_count, const u32* heights, i32 height_count);
void ws_set_auto_screen(bool auto_screen_x, bool auto_backdrop);
// The aspect-cone table: per site its address, the expected SLT/SLTI word
// (0 matches any), the cone's cosine threshold (1/1024 units) and the
// registers holding the object's address and its view-space x, z and y;
// a null queue_guards array guards every site. Then the table's forward
// direction (three halfwords at forward_addr), the offset of an object's
// type byte, the hysteresis band and queue reserve in pixels and entries,
// and the three queues (count address of a u16, capacity, mask of object
// types 0..31; a null array reads as zeros). At most 256 sites; the
// visibility cache and every counter start empty.
void ws_set_aspect_cone(const u32* addresses, const u32* expected, const u32* cosines, const u32* object_regs,
                        const u32* x_regs, const u32* z_regs, const u32* y_regs, const u8* queue_guards, i32 count,
                        u32 forward_addr, u32 object_type_offset, u32 hysteresis_pixels, u32 queue_reserve,
                        const u32* queue_count_addrs, const i32* queue_capacities, const u32* queue_type_masks);
void ws_set_backdrop_x_sites(const u32* list, i32 count);
void ws_set_local_viewport_width_sites(const u32* list, i32 count);

// --- Membership tests for the interpreter.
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
bool ws_is_auto_backdrop_active();   // auto_backdrop on a native-wide frame
i32 ws_get_clip_edge_width();
// Window tests of auto_screen_x on consecutive guest code words: the window
// compares against a screen width and a screen height (SLTI/SLTIU); the
// BLTZ at index n tests a screen x that is then compared with the width.
bool ws_is_screen_bounds_function(const u32* words, i32 count);
bool ws_is_screen_x_bltz(const u32* words, i32 count, i32 n);

// --- Evaluators: true when a site matched, with the result in *out (which
// holds the plain result on entry; 0 for the angle site).
bool ws_eval_keep_site(u32 address, u32 insn, i32 computed, i32* out);
bool ws_eval_scale_site(u32 address, u32 insn, u32 rs_value, u32 rt_value, i32* out);
bool ws_eval_angle_site(u32 address, u32 insn, i32* out);
bool ws_eval_aspect_cone_site(const CpuContext* ctx, u32 address, u32 insn, i32 computed, i32* out);
// The branch decision to use.
i32 ws_eval_masked_reject(u32 address, u32 insn, u32 value, i32 taken);

// --- Transforms at a site. A negative margin counts as no widening except
// in the slti, slti-lower, vxrange, screen-width, bltz and signed-x-bound
// forms (and the interpreter's negsub rule), which use it as it is.
i32 ws_widen_slti(i32 x, i32 imm16);
i32 ws_widen_slti_lower(i32 x, u32 insn);
i32 ws_widen_vxrange(i32 x, u32 insn);           // compares 16-bit values also unwidened
i32 ws_widen_screen_sltiu(i32 x, u32 uimm16);    // likewise
i32 ws_widen_bltz(i32 x);
i32 ws_widen_bgez(i32 x);
i32 ws_widen_clip_edge_x(i32 value, i32 clip_edge_width);
i32 ws_widen_split_width(i32 word);

// Angle-site statistics, for the engine's status snapshot.
struct WsAngleSiteStats {
    u64 calls, unchanged;
    i32 largest_in, largest_out;
};
void ws_get_angle_site_stats(WsAngleSiteStats* out);

// Aspect-cone decisions by outcome, per site and in total (the outcomes
// add up to the calls).
struct WsAspectConeCounters {
    u64 calls, not_widening, plain_zero, visible_unguarded, visible_margin, kept_hysteresis, dropped, dropped_queue;
};
bool ws_get_aspect_cone_counters(i32 site_index, WsAspectConeCounters* out);   // false past the table
void ws_get_aspect_cone_totals(WsAspectConeCounters* out);
u32 ws_get_aspect_cone_queue_peak(i32 queue);   // largest count seen in queue 0..2

// The operations native modules reach through the native service table.
extern "C" {
i32 ws_adjust_backdrop_x(i32 x);                              // signed 16-bit x
i32 ws_extend_backdrop_x(i32 value, i32 right_flag, i32 step);
i32 ws_widen_x_scale(i32 value);
i32 ws_scale_depth_immediate(i32 imm);
i32 ws_scale_plane_nx(i32 word);
i32 ws_widen_xclip_load(i32 word);
i32 ws_keep_result(i32 computed, i32 result);
i32 ws_widen_site_angle(i32 angle);
i32 ws_widen_signed_x_bound(i32 imm);
i32 ws_masked_reject_taken(u32 value, u32 reject_mask);
i32 ws_eval_nclip_branch(u32 address, u32 insn, i32 value, i32 taken);
i32 ws_scale_operand(i32 value, i32 half_extent);
// At an aspect-cone site: 0 keeps the object, 1 drops it (the plain
// result `computed` when the address is no site or widening is off).
i32 ws_aspect_cone_decide(u32 site_address, i32 computed, u32 object, i32 x, i32 z, i32 y);
// Backdrop sample of the object whose address is in a0: nothing is
// recorded, since this system never sets a backdrop watch.
void ws_note_backdrop_object(CpuContext* ctx);
}

// The engine's margins, which every transform reads afresh.
i32 ws_get_margin();        // columns added per side; <= 0 means no widening
i32 ws_get_site_margin();   // the cull-site margin (0 while not widening)
