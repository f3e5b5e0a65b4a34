// GTE command execution: decoding of the command word, dispatch to the
// commands, FLAG, the precision notes, and the charge of the command's cost
// on the event clock (the ready stamp).
#include <cstdio>

#include "diag/fatal.h"
#include "core/cpu/interlock.h"
#include "devices/gte.h"
#include "devices/gte_enhance.h"
#include "devices/gte_math.h"
#include "devices/pgxp.h"
#include "devices/pgxp_geometry.h"

namespace {

// The default case of gte_command relies on this not returning, since it has no break. A function
// number is at most 0x3F, so the message always fits the buffer.
[[noreturn]] void unimplemented(u32 function) {
    char message[64];
    std::snprintf(message, sizeof message, "GTE unimplemented command 0x%02X", function);
    crash_fatal_halt(message);
}

}  // namespace

u64 gte_command(CpuContext* ctx, u32 command, u32) {
    // Only the low six bits select the command: 0x0180001 gives 0x01.
    const u32 function = command & 0x3F;
    const bool native_run = pgxp_in_native_run();
    // Handlers take op by value, so the flag bits they gather in their copy come back only through
    // the return value.
    const GteOp op = gte_op_begin(ctx, command);
    u32 flag = 0;
    switch (function) {
    // Both RTP cases return directly, bypassing the shared ending below, so gte_op_rtp must itself
    // supply the final ready cycle.
    case 0x01: return gte_op_rtp(op, ctx, 1, native_run);
    case 0x06: flag = gte_op_nclip(op, ctx); break;
    case 0x0C: flag = gte_op_op(op); break;
    case 0x10: flag = gte_op_dpcs(op); break;
    case 0x11: flag = gte_op_intpl(op); break;
    case 0x12: flag = gte_op_mvmva(op, command, native_run); break;
    case 0x13: flag = gte_op_ncds(op, 1); break;
    case 0x14: flag = gte_op_cdp(op); break;
    // Count 3 lights vertices 0 to 2 in turn, pushing one colour for each; 0x13 handles vertex 0
    // alone.
    case 0x16: flag = gte_op_ncds(op, 3); break;
    case 0x1B: flag = gte_op_nccs(op, 1); break;
    case 0x1C: flag = gte_op_cc(op); break;
    case 0x1E: flag = gte_op_ncs(op, 1); break;
    case 0x20: flag = gte_op_ncs(op, 3); break;
    case 0x28: flag = gte_op_sqr(op); break;
    case 0x29: flag = gte_op_dcpl(op); break;
    case 0x2A: flag = gte_op_dpct(op); break;
    case 0x2D: flag = gte_op_avsz(op, GTE_ZSF3, GTE_SZ1); break;
    case 0x2E: flag = gte_op_avsz(op, GTE_ZSF4, GTE_SZ0); break;
    case 0x30: return gte_op_rtp(op, ctx, 3, native_run);
    case 0x3D: flag = gte_op_gpf(op); break;
    case 0x3E: flag = gte_op_gpl(op); break;
    case 0x3F: flag = gte_op_nccs(op, 3); break;
    default: unimplemented(function);
    }
    gte_end_command(ctx, function, flag, native_run);
    // The cost depends on the function number alone, not on operands.
    return gte_wait_ready(ctx, gte_command_cycles(function));
}
