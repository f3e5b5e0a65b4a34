// The decision whether a translated block may run, or a precise slice must.
#include "core/precise_slice.h"

#include <cstdlib>
#include <string>

#include "core/cpu_context.h"
#include "core/exc.h"
#include "core/irq.h"
#include "platform/env.h"

namespace {
// Decides before a translated block whether to run a precise slice instead. A slice is chosen when
// an interrupt can be delivered now, could arrive within the block, or is forced; zero lets the
// block run translated. The flag stops a slice from starting another.
bool s_slice_running = false;

bool precise_always(void) {
    static int cache = -1;
    return env_switch_default_off(&cache, "PSX_PRECISE_ALWAYS", '1') != 0;
}

u32 precise_margin(void) {
    static bool cached = false;
    static int value = 0;
    int v = env_int_cached(&cached, &value, "PSX_PRECISE_MARGIN", 0);
    return v > 0 ? (u32)v : 0;
}

bool interrupt_deliverable(const CpuContext* ctx) {
    u32 status = ctx->cop0[COP0_STATUS];
    // A software request needs its bit set in both status and cause.
    u32 sw = status & ctx->cop0[COP0_CAUSE] & 0x300;
    if (!(sw || (irq_stat & irq_mask))) return false;
    return (status & 1) && !exc_handler_active() && ((status & (1u << 10)) || sw);
}
}  // namespace

void cpu_precise_slice_read_setting(void) {
    std::string v;
    precise_slice_armed = env_get("PSX_PRECISE_SLICE", &v) && v == "1";
}

i32 cpu_precise_slice_check(CpuContext* ctx, u32 block_pc, u32 count, i32 force) {
    if (!precise_slice_armed || s_slice_running || exc_handler_active()) return 0;
    if (!interrupt_deliverable(ctx) && !precise_always() && force == 0) {
        // Summed in 64 bits and capped, so a large margin cannot wrap to a small need. With count
        // 20 and no margin, an interrupt 20 cycles away already calls for a slice.
        u64 need = (u64)count + precise_margin();
        if ((need > 0xFFFFFFFFu ? 0xFFFFFFFFu : (u32)need) < irq_cycles_to_next_interrupt()) return 0;
    }
    s_slice_running = true;
    i32 ran = cpu_precise_slice_run(ctx, block_pc);
    s_slice_running = false;
    return ran;
}
