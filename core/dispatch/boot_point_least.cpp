// Least form until the function-entry hook lands: the hook only feeds the
// parity trace, the point is only a flag and no host frame is counted.
#include "core/dispatch/boot_point.h"

#include "core/abi/cpu_context.h"
#include "diag/trace.h"

namespace {
bool s_reached = false;
}

void cpu_function_entry_hook(CpuContext* ctx, u32 pc) {
    if (trace_parity_is_enabled())
        trace_parity_record_event(PARITY_DISPATCH, pc, ctx->gpr[GPR_RA], ctx->gpr[GPR_SP], pc, ctx->read32);
}
void cpu_check_boot_point(CpuContext*, u32) {}
void cpu_set_boot_point(u32) { s_reached = false; }
bool cpu_boot_point_reached(void) { return s_reached; }
void cpu_set_boot_point_reached(bool reached) { s_reached = reached; }
u32 clock_get_frame_count(void) { return 0; }
