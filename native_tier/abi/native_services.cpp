/*
 * Fills one static table with the addresses of runtime functions and of a few runtime variables.
 * Where a function's signature suits the slot it is stored directly; the others go through the
 * small `svc_` adapters. Slots are assigned by name, so the layout comes from `NativeServiceTable`
 * and the order of the assignments has no effect.
 */
#include "native_tier/abi/native_services.h"

#include "core/abi/game_lookup.h"
#include "core/cpu/icache.h"
#include "core/cpu/interlock.h"
#include "core/cpu/load_ops.h"
#include "core/cpu/precise_slice.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/modrt_port.h"
#include "core/exc/exc.h"
#include "core/exc/scheduler.h"
#include "devices/gte.h"
#include "devices/gte_enhance.h"
#include "devices/pgxp.h"
#include "gpu/ws_sites/ws_sites.h"
#include "native_tier/exec/native_svc.h"

namespace {

// Static storage, so the slots are null until the first refresh, and the address stays the same
// for the whole run.
NativeServiceTable s_table;

// Slots whose target answers another type than the slot promises: the
// module reads a whole register, so a bool or a discarded u64 is widened
// or dropped here rather than left to the calling convention.
void svc_gte_command(CpuContext* ctx, u32 command, u32 zero) { gte_command(ctx, command, zero); }
void svc_issue_muldiv(CpuContext* ctx, u32 latency) { cpu_issue_muldiv(ctx, latency); }
// The module passes the register number as a full word; the cast keeps its low 8 bits.
void svc_wait_gte_read(CpuContext* ctx, u32 reg) { cpu_wait_gte_read(ctx, (u8)reg); }
i32 svc_game_entry_valid(u32 pc) {
    // The pointer is looked up at each call and not when the table is filled, so a game module set
    // later is still seen. Without an `entry_valid` function the answer is 0.
    return cpu_game_module.entry_valid && cpu_game_module.entry_valid(pc) ? 1 : 0;
}
i32 svc_function_hooks(CpuContext* ctx, u32 pc) { return modrt_dispatch_function_hooks(ctx, pc) ? 1 : 0; }

}  // namespace

// Writes in place, so modules that already hold the address are not disturbed by another call.
NativeServiceTable* native_refresh_service_table(void) {
    NativeServiceTable& t = s_table;
    t.call_guest = native_svc_call_guest;
    t.irq_check = native_svc_irq_check;
    t.safe_point = native_svc_safe_point;
    t.add_cycles = native_svc_add_cycles;
    t.gte_command = svc_gte_command;
    t.syscall = exc_syscall;
    t.dispatch_miss = cpu_dispatch_miss;
    // The empty slot keeps its place, so the slots after it do not shift.
    t.reserved_7 = nullptr;
    t.return_to_delivery = exc_return_to_delivery;
    // This slot and the two after it hold addresses of variables: a module reads the current value
    // through them without a call, and no refresh is needed when the value changes.
    t.bail_flag = &bios_stop_latch;
    t.bails_raised = &bios_bails_raised;
    // The first element of the counter array alone, not the array as a whole.
    t.bails_resolved = &bios_stop_counts[0];
    t.ws_adjust_backdrop_x = ws_adjust_backdrop_x;
    t.ws_get_margin = ws_get_margin;
    t.ws_note_backdrop_object = ws_note_backdrop_object;
    t.ws_extend_backdrop_x = ws_extend_backdrop_x;
    t.request_fallback = native_svc_request_fallback;
    t.load32_slow = mem_load32_slow;
    t.load16_slow = mem_load16_slow;
    t.load8 = mem_load8;
    t.load_cop2_word = mem_load_cop2_word;
    t.ifetch_entry = cpu_ifetch_entry;
    t.issue_muldiv = svc_issue_muldiv;
    t.wait_hilo = cpu_wait_hilo;
    t.mult_latency = cpu_mult_latency;
    t.multu_latency = cpu_multu_latency;
    t.wait_gte = cpu_wait_gte;
    t.wait_gte_read = svc_wait_gte_read;
    t.precise_slice_check = cpu_precise_slice_check;
    t.gte_read_data = gte_read_data_register;
    t.gte_read_control = gte_read_control_register;
    t.gte_write_data = gte_write_data_register;
    t.gte_write_control = gte_write_control_register;
    t.note_rfe = exc_note_rfe;
    t.ws_widen_x_scale = ws_widen_x_scale;
    t.pgxp_store_sxy = pgxp_store_sxy;
    t.ws_scale_depth_immediate = ws_scale_depth_immediate;
    t.ws_scale_plane_nx = ws_scale_plane_nx;
    t.ws_widen_xclip_load = ws_widen_xclip_load;
    t.ws_apply_keep_site = ws_keep_result;
    t.ws_apply_aspect_cone_site = ws_aspect_cone_decide;
    t.ws_apply_angle_site = ws_widen_site_angle;
    t.game_entry_valid = svc_game_entry_valid;
    t.pgxp_hooks = &pgxp_hook_table;
    t.ws_widen_signed_x_bound = ws_widen_signed_x_bound;
    t.function_hooks = svc_function_hooks;
    t.last_store_pc = &last_store_pc;
    t.ws_apply_masked_reject_site = ws_masked_reject_taken;
    t.ws_eval_nclip_branch = ws_eval_nclip_branch;
    t.ws_apply_scale_site = ws_scale_operand;
    t.pgxp_nclip_sign = gte_nclip_sign_hook;
    t.overlay_hooks = modrt_dispatch_overlay_hooks;
    return &t;
}
