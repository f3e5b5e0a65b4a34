// One look at the machine's progress counters from the watchdog thread (or
// a fault handler). The emulation thread keeps changing them: the globals
// are read with relaxed atomic loads, the counters behind accessors with
// plain reads of their owners, and a value may be mid-update. Nothing here
// blocks or allocates.
#include <atomic>
#include <ctime>

#include "app/freeze/freeze_internal.h"
#include "app/frame/frame_pump.h"
#include "core/abi/cpu_context.h"
#include "core/bus/code_validity.h"
#include "core/cpu/interp_handoff.h"
#include "core/dispatch/boot_point.h"
#include "core/dispatch/dispatch.h"
#include "core/exc/exc.h"
#include "core/time/irq.h"
#include "core/time/vblank.h"
#include "devices/timers.h"
#include "gpu/commands/gpu.h"
#include "diag/providers.h"
#include "input/sio/sio.h"

namespace {

template <typename T>
T relaxed(T& value) {
    return std::atomic_ref<T>(value).load(std::memory_order_relaxed);
}

// Pages of RAM that hold modified code (they run interpreted).
u64 dirty_code_pages(void) {
    u64 pages = 0;
    for (u32 i = 0, n = mem_dirty_code_word_count(); i < n; ++i) pages += (u64)__builtin_popcount(mem_get_dirty_code_word(i));
    return pages;
}

}  // namespace

void freeze_take_snapshot(FreezeSnapshot* out) {
    FreezeSnapshot f = {};
    HeartbeatSample& s = f.s;
    s.cyc = relaxed(cycle_counter) + relaxed(cycle_batch);
    s.frame = clock_get_host_frames();
    s.cur_fn = relaxed(current_function_pc);
    s.store_pc = relaxed(last_store_pc);
    s.gp0_words = gpu_get_gp0_write_count();

    u32 handler_active = 0;
    exc_get_delivery_stats(&f.total_checks, &f.dispatch_count, &handler_active, &f.cooldown, &f.exception_entries, &s.exc_re);
    s.in_exc = handler_active ? 1 : 0;

    bool card_active = false;
    sio_get_freeze_snapshot(&f.sio_irq_pending, &f.sio_irq_countdown, &s.sio_stat, &s.sio_ctrl, &card_active);
    f.sio_card_active = card_active ? 1 : 0;
    const i32 card_max = sio_get_card_max_state();
    s.mc_max = (u8)(card_max < 0 ? 0 : card_max > 255 ? 255 : card_max);
    f.tx_writes = sio_get_tx_count();
    s.wall = (s64)time(nullptr);

    s.i_stat = relaxed(irq_stat);
    f.i_mask = relaxed(irq_mask);

    // The interpreter runs what may not run translated (modified code among
    // it): its instruction count stands for the self-modifying-code count.
    s.dirty_insns = cpu_dispatch_instruction_count();
    f.dirty_blocks = dirty_code_pages();

    u16 count = 0;
    timer_get_state(1, &count, &f.t1_target, &f.t1_mode, &s.t1_irq_fired);
    s.t1_count = count;

    f.vblank_raise = clock_get_vblank_count();
    exc_get_poll_counters(nullptr, nullptr, nullptr, nullptr, nullptr, &f.irq_deliver);
    f.tcp_stall_ms = trace_debug_send_stall_ms();
    f.tcp_dropped = trace_debug_clients_dropped();

    // Escapes of guest calls from their frames: noticed, unwound to their
    // frame, taken over by the outermost BIOS loop, and deliveries that
    // left no PC behind.
    f.bail_first = cpu_interp_abnormal_returns();
    f.bail_resolved = cpu_interp_bailouts_reached() + relaxed(bios_stop_counts[0]);
    f.bail_flattened = relaxed(bios_stop_counts[2]);
    f.bail_anomaly = cpu_interp_deliveries_without_pc();
    f.present_slow_count = host_present_slow_count();
    f.present_vsync_disabled = host_present_vsync_dropped() ? 1 : 0;
    *out = f;
}
