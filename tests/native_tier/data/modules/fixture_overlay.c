/* The native module of the guest fixture native_overlay.S: its functions
 * do what the MIPS code does, instruction by instruction, through the
 * service table and the context as translated code does: the fetch step
 * (slot 21) and the issue step with its cycle (slot 3) for every
 * instruction, a safe point (slot 2) at every taken branch, stores through
 * the context's bus callbacks after noting the store's PC (slot 46), and
 * guest calls through slot 0. None of the fixture's callers leaves a load
 * in flight, so no register's load countdown is running at entry.
 *
 * On purpose: ov_short charges one cycle too few, ov_selfmod stores into
 * its own code while it runs, and ov_fallback asks to be reported as not
 * handled (slot 16) before it does anything. */
#include "core/abi/native_abi.h"
#include "guest/tests/native_overlay.h"

static NativeServiceTable* svc;

uint32_t overlay_abi(void) { return NATIVE_OVERLAY_ABI_TAG; }
void overlay_init(NativeServiceTable* services) { svc = services; }
void overlay_flush_cycles(void) {}

/* The fetch and issue steps of the instruction at pc; `charge` 0 leaves
 * the cycle out. */
static void step_charged(CpuContext* ctx, uint32_t pc, int charge) {
    uint8_t* slot;
    uint32_t p;
    svc->ifetch_entry(ctx, pc);
    slot = &ctx->countdown[ctx->consume_index];
    if (*slot) --*slot;
    else if (charge) svc->add_cycles(1);
    p = ctx->pending_load_reg;
    ctx->countdown[p] = (uint8_t)ctx->load_latency;
    if (p == 32) {
        if (ctx->last_load_reg != 32) ctx->last_load_reg = 32;
        return;
    }
    ctx->last_load_reg = (uint8_t)p;
    ctx->consume_index |= (uint8_t)(p & 31);
    ctx->pending_load_reg = 32;
}
static void step(CpuContext* ctx, uint32_t pc) { step_charged(ctx, pc, 1); }

#define R ctx->gpr
enum { V0 = 2, A0 = 4, A1 = 5, T0 = 8, T9 = 25, RA = 31 };

/* Returns through r31 as translated code leaves a function. */
static void leave(CpuContext* ctx) {
    svc->safe_point(ctx, R[RA]);
    ctx->pc = R[RA];
}

void func_80100400(CpuContext* ctx) {   /* ov_exact */
    step(ctx, OV_EXACT);
    R[V0] = R[A0];
    for (;;) {
        step(ctx, OV_EXACT + 0x04);
        R[V0] += R[A1];
        step(ctx, OV_EXACT + 0x08);
        R[V0] += 1;
        step(ctx, OV_EXACT + 0x0C);
        R[A1] -= 1;
        step(ctx, OV_EXACT + 0x10);
        step(ctx, OV_EXACT + 0x14);
        if (R[A1] == 0) break;
        svc->safe_point(ctx, OV_EXACT + 0x04);
    }
    step(ctx, OV_EXACT + 0x18);
    step(ctx, OV_EXACT + 0x1C);
    leave(ctx);
}

void func_80100480(CpuContext* ctx) {   /* ov_short: one cycle too few */
    step(ctx, OV_SHORT);
    R[V0] = R[A0] << 3;
    step(ctx, OV_SHORT + 0x04);
    R[V0] -= R[A0];
    step(ctx, OV_SHORT + 0x08);
    step_charged(ctx, OV_SHORT + 0x0C, 0);
    leave(ctx);
}

void func_80100500(CpuContext* ctx) {   /* ov_selfmod */
    step(ctx, OV_SELFMOD);
    R[T0] = OV_SELFMOD & 0xFFFF0000u;
    step(ctx, OV_SELFMOD + 0x04);
    *svc->last_store_pc = OV_SELFMOD + 0x04;
    ctx->write32(OV_SELFMOD + 12, 0);
    step(ctx, OV_SELFMOD + 0x08);
    step(ctx, OV_SELFMOD + 0x0C);
    leave(ctx);
}

void func_80100580(CpuContext* ctx) {   /* ov_fallback */
    (void)ctx;
    svc->request_fallback(0, 0, 0);
}

void func_80100600(CpuContext* ctx) {   /* ov_callback */
    step(ctx, OV_CALLBACK);
    R[T9] = R[RA];
    step(ctx, OV_CALLBACK + 0x04);
    R[RA] = OV_CALLBACK + 0x0C;
    step(ctx, OV_CALLBACK + 0x08);
    svc->safe_point(ctx, OV_HELPER);
    svc->call_guest(ctx, OV_HELPER, OV_CALLBACK + 0x0C);
    step(ctx, OV_CALLBACK + 0x0C);
    R[RA] = R[T9];
    step(ctx, OV_CALLBACK + 0x10);
    R[V0] += 1;
    step(ctx, OV_CALLBACK + 0x14);
    step(ctx, OV_CALLBACK + 0x18);
    leave(ctx);
}
