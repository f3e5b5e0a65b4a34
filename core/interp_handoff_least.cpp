// The parts of the interpreter's call hand-off that the dispatchers need
// before the interpreter itself lands: the return-point poll, the decoder's
// table of known instructions and the mixed-ownership switch.
#include "core/interp_handoff.h"

#include "core/cpu_context.h"
#include "core/dispatch.h"
#include "core/exc.h"
#include "core/memory.h"
#include "core/code_validity.h"
#include "platform/env.h"

u32 cpu_poll_at(CpuContext* ctx, u32 pc, u32 site) {
    // The site variables are shared with other polls, so the outer values are put back after
    // delivery.
    const u32 saved_pc = site_resume_pc, saved_site = delivery_site;
    cpu_dispatch_mark_polled();
    if (!exc_already_polled_at(pc)) {
        site_resume_pc = pc;
        delivery_site = site;
        deliver_exception(ctx);
        site_resume_pc = saved_pc;
        delivery_site = saved_site;
    }
    if (bios_stop_latch) return 1;
    u32 c = ctx->pc;
    // A zero ctx->pc means delivery left no new target, so execution counts as staying at pc.
    if (c == 0 && pc != 0) c = pc;
    // Ignores the top three address bits, so 0x80010000 and 0x00010000 count as the same place.
    if (c != 0 && ((c ^ pc) & 0x1FFFFFFFu) != 0) return 1;
    ctx->pc = pc;
    return 0;
}

bool cpu_insn_is_known(u32 word) {
    if (word == 0xFFFFFFFFu || word == 0xFFFFFFFDu) return false;
    const u32 op = word >> 26;
    if (op > 0x3A) return false;
    if (op == 0) {
        const u32 fn = word & 0x3F;
        // One bit per function code: 0x3C0 sets bits 6 to 9, so code 8 is known, while code 5 has
        // no bit and is refused.
        static const u64 k_special = (1ull << 0) | (0x1Cull) | (0x3C0ull) | (1ull << 12) | (1ull << 13) |
                                     (0xFull << 16) | (0xFull << 24) | (0xFFull << 32) | (1ull << 42) | (1ull << 43);
        return (k_special >> fn) & 1;
    }
    if (op == 1) {
        const u32 rt = (word >> 16) & 31;
        return rt == 0 || rt == 1 || rt == 16 || rt == 17;
    }
    if (op >= 2 && op <= 16) return true;
    switch (op) {
    case 18: case 32: case 33: case 34: case 35: case 36: case 37: case 38: case 40: case 41: case 42: case 43:
    case 46: case 48: case 50: case 56: case 58:
        return true;
    default:
        return false;
    }
}

bool cpu_interp_must_interpret(u32 target) {
    u32 p = target & 0x1FFFFFFFu;
    // Folds RAM mirrors onto one address before the lookup. With a ram_mask of 0x1FFFFF,
    // 0x80210000 becomes 0x10000, the first address past the kernel area.
    if (p < 0x800000) p &= ram_mask;
    if (p <= 0xFFFF) return false;
    return mem_must_interpret(p);
}

bool cpu_interp_mixed_owner(void) {
    static int cache = -1;
    return env_switch_default_on(&cache, "PSX_MIXED_OWNER") != 0;
}
