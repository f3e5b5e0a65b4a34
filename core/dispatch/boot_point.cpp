// The function-entry hook and the boot point. The hook runs before every
// address the BIOS loop dispatches, so with the trace off it is a handful of
// compares and the two mod-runtime calls. The boot point is whole once
// reached: the game's code may run translated, the first 16 bytes of RAM
// are cleared and the configured disc-speed divisor comes into force (the
// BIOS boot always reads at real speed). The host frame loop counts its
// frames here.
#include "core/dispatch/boot_point.h"

#include <atomic>

#include "core/abi/cpu_context.h"
#include "core/abi/game_lookup.h"
#include "core/bus/code_validity.h"
#include "core/dispatch/call_trace.h"
#include "core/dispatch/dispatch.h"
#include "core/dispatch/modrt_port.h"
#include "core/time/clock.h"
#include "diag/run_report.h"
#include "diag/trace.h"

namespace {
u32 s_boot_pc = 0;
bool s_reached = false;
u64 s_last_stops = 0;   // BIOS loop stop handling seen by the last call
std::atomic<u64> s_host_frames{0};
const BootPointActions* s_actions = nullptr;
}  // namespace

void cpu_function_entry_hook(CpuContext* ctx, u32 pc) {
    modrt_apply_ram_plan(pc);
    xlate_on_function_entry(ctx, pc);
    if (trace_parity_is_enabled())
        trace_parity_record_event(PARITY_DISPATCH, pc, ctx->gpr[GPR_RA], ctx->gpr[GPR_SP], pc, ctx->read32);
    // A stop the BIOS loop handled since the last call means a guest call
    // left its frame another way: the pair goes into the freeze report.
    const u64 stops = bios_stop_counts[0] + bios_stop_counts[1] + bios_stop_counts[2];
    if (stops != s_last_stops) {
        s_last_stops = stops;
        crash_note_hot_pair(bios_last_key, ctx->gpr[GPR_SP], pc, ctx->gpr[GPR_RA]);
    }
    if (s_boot_pc && !s_reached) cpu_check_boot_point(ctx, pc);
    cpu_fntrace_note_entry(ctx, pc);
}

void cpu_check_boot_point(CpuContext*, u32 pc) {
    if (s_reached || s_boot_pc == 0) return;
    const bool at_entry = (pc & 0x1FFFFFFFu) == s_boot_pc;
    if (!at_entry && !(mem_has_exe_image() && cpu_game_module.code_in_range(pc) && cpu_game_module.entry_valid(pc))) return;
    s_reached = true;
    mem_rescan_text_image();
    mem_clear_text_image_dirty();
    mem_clear_low_words();
    if (s_actions && s_actions->commit_disc_speed) s_actions->commit_disc_speed();
}

void cpu_install_boot_point_actions(const BootPointActions* actions) { s_actions = actions; }

void cpu_set_boot_point(u32 pc) {
    s_boot_pc = pc & 0x1FFFFFFFu;
    s_reached = false;
}

bool cpu_boot_point_reached(void) { return s_reached; }
void cpu_set_boot_point_reached(bool reached) { s_reached = reached; }
u32 clock_get_frame_count(void) { return (u32)s_host_frames.load(std::memory_order_relaxed); }
u64 clock_get_host_frames(void) { return s_host_frames.load(std::memory_order_relaxed); }
u32 clock_frame_count_cell = 0;
void clock_count_host_frame(void) {
    clock_frame_count_cell = (u32)(s_host_frames.fetch_add(1, std::memory_order_relaxed) + 1);
}
void clock_set_host_frames(u64 frames) {
    s_host_frames.store(frames, std::memory_order_relaxed);
    clock_frame_count_cell = (u32)frames;
}
u64 clock_trace_now(void) { return clock_now(); }
