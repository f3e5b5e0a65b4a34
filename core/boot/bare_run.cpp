// Bare runs through the general dispatch, with a bare BIOS backend that
// runs handed-off calls through the same dispatch until they return.
#include "core/boot/bare_run.h"

#include <cstring>

#include "core/abi/bios_backend.h"
#include "core/time/charge.h"
#include "core/time/clock.h"
#include "core/bus/code_validity.h"
#include "core/abi/cpu_context.h"
#include "core/dispatch/dispatch.h"
#include "core/exc/exc.h"
#include "core/boot/exe_image.h"
#include "core/boot/game_profile.h"
#include "core/cpu/icache.h"
#include "core/cpu/interp.h"
#include "core/time/irq.h"
#include "core/bus/memory.h"
#include "core/cpu/mips.h"

namespace {

// The runner regains control at least this often to check its limits.
constexpr u32 CHECK_PERIOD = 8192;

u32 physical_of(u32 a) {
    const u32 p = a & 0x1FFFFFFFu;
    return p < MEM_RAM_MAX ? (p & ram_mask) : p;
}

// The event clock asks the dispatch to hand control back at the next
// transfer so the runner can look at its limits.
void request_check(u64, u32) { bios_stop_latch = 1; }

// Runs guest code from pc through the general dispatch until stop (0 =
// until the PC becomes 0). A latched stop is left set for the outer loop,
// with ctx->pc where execution must go on. Each call nests a host frame, so
// it counts as a dispatch level the way the BIOS loop does: a guest that
// keeps calling meets the dispatcher's recursion halt instead of the end of
// the host stack.
void dispatch_until(CpuContext* ctx, u32 pc, u32 stop) {
    bios_dispatch_depth++;
    u32 a = pc;
    for (;;) {
        if (a == 0 || (stop != 0 && a == stop)) {
            ctx->pc = 0;
            break;
        }
        ctx->pc = 0;
        if (!cpu_dispatch(ctx, a, stop) && !interp_abort.aborted) cpu_dispatch_miss(ctx, a, physical_of(a));
        exc_check_rfe_unwind(ctx);   // a nested interrupt handler that returned ends here
        if (interp_abort.aborted) {
            ctx->pc = 0;
            bios_stop_latch = 1;   // the outermost loop reports it
            break;
        }
        if (bios_stop_latch) break;
        a = ctx->pc;
    }
    bios_dispatch_depth--;
}

void bare_entry(CpuContext* ctx, u32 pc) { dispatch_until(ctx, pc, 0); }
void bare_entry_until(CpuContext* ctx, u32 pc, u32 stop) { dispatch_until(ctx, pc, stop); }

const BiosBackendInfo k_bare_info = {0, 0, 0, 0, 0, MEM_BIOS_SIZE, 0, 0, "", "bare", 0};
const BiosBackend k_bare_backend = {&k_bare_info, bare_entry, bare_entry_until, nullptr, 0, nullptr, 0};

// The register a non-transfer instruction writes (0 = none).
u32 written_register(u32 w) {
    const u32 op = mips::opcode(w);
    if (op == 0) {
        const u32 fn = mips::funct(w);
        if (fn <= 0x07 || fn == 0x10 || fn == 0x12 || fn >= 0x20) return mips::rd(w);
        return 0;
    }
    if ((op >= 0x08 && op <= 0x0F) || (op >= 0x20 && op <= 0x26)) return mips::rt(w);
    if ((op == 0x10 || op == 0x12) && mips::rs(w) <= 2) return mips::rt(w);   // MFC/CFC
    return 0;
}


}  // namespace

const BiosBackend* bare_backend(void) { return &k_bare_backend; }

bool exe_copy_into_ram(const ExeImage& image, std::string* error) {
    const u32 load = exe_header_word(image.header, EXE_OFF_LOAD_ADDRESS) & 0x1FFFFFFFu;
    const u32 size = (u32)image.payload.size();
    const u32 ram_size = mem_get_ram_size();
    if (load > ram_size || size > ram_size - load) {
        *error = "the text does not fit the RAM in use";
        return false;
    }
    std::memcpy(mem_get_ram() + load, image.payload.data(), size);
    mem_note_host_ram_copy(load, size);
    const u32 bss = exe_header_word(image.header, EXE_OFF_BSS_ADDRESS) & 0x1FFFFFFFu;
    const u32 bss_size = exe_header_word(image.header, EXE_OFF_BSS_SIZE);
    if (bss_size) {
        if (bss > ram_size || bss_size > ram_size - bss) {
            *error = "the BSS does not fit the RAM in use";
            return false;
        }
        std::memset(mem_get_ram() + bss, 0, bss_size);
        mem_note_host_ram_copy(bss, bss_size);
    }
    return true;
}

void exe_set_start_registers(CpuContext* ctx, const ExeImage& image) {
    ctx->pc = exe_header_word(image.header, EXE_OFF_ENTRY_PC);
    ctx->gpr[GPR_GP] = exe_header_word(image.header, EXE_OFF_GP);
    const u32 stack = exe_header_word(image.header, EXE_OFF_STACK_BASE);
    const u32 sp = stack ? stack + exe_header_word(image.header, EXE_OFF_STACK_SIZE) : BARE_DEFAULT_STACK;
    ctx->gpr[GPR_SP] = sp;
    ctx->gpr[GPR_FP] = sp;
}

const char* bare_stop_name(BareStop stop) {
    switch (stop) {
    case BARE_STOP_MAX_CYCLES: return "max-cycles";
    case BARE_STOP_LOOP: return "loop";
    case BARE_STOP_RETURNED: return "returned";
    default: return "refused";
    }
}

bool bare_is_self_loop(const CpuContext* ctx, u32 pc) {
    u32 w = 0, slot = 0;
    if (!mem_peek32(pc, &w) || !mem_peek32(pc + 4, &slot) || mips::is_control_transfer(slot)) return false;
    const u32 op = mips::opcode(w), rs = mips::rs(w), rt = mips::rt(w);
    const u32 a = ctx->gpr[rs], b = ctx->gpr[rt];
    const u32 branch_target = mips::branch_target(w, pc);
    bool taken;
    u32 reads = 0;   // registers the decision depends on
    switch (op) {
    case 0x00:
        if ((w & 0x3F) != 0x08) return false;   // JR only: JALR links anew
        return a == pc && written_register(slot) != rs;
    case 0x01:
        if (rt != 0 && rt != 1) return false;
        taken = rt == 1 ? (i32)a >= 0 : (i32)a < 0;
        reads = rs;
        break;
    case 0x02: return mips::jump_target(w, pc) == pc;
    case 0x04: taken = a == b; reads = rs | (rt << 8); break;
    case 0x05: taken = a != b; reads = rs | (rt << 8); break;
    case 0x06: taken = (i32)a <= 0; reads = rs; break;
    case 0x07: taken = (i32)a > 0; reads = rs; break;
    default: return false;
    }
    if (!taken || branch_target != pc) return false;
    const u32 written = written_register(slot);
    return written == 0 || (written != (reads & 0xFF) && written != (reads >> 8));
}

BareRunResult bare_run(CpuContext* ctx, const BareRunLimits& limits) {
    const bool checks = limits.max_cycles != 0 || limits.until_loop;
    clock_set_periodic_hook(checks ? CHECK_PERIOD : 0, checks ? request_check : nullptr);
    BareRunResult r{BARE_STOP_RETURNED, 0, 0};
    bios_dispatch_depth++;   // the outermost dispatch level, as the BIOS loop's own
    u32 a = ctx->pc;
    for (;;) {
        if (limits.max_cycles && clock_now() >= limits.max_cycles) {
            r.stop = BARE_STOP_MAX_CYCLES;
            break;
        }
        if (a == 0) {
            r.stop = BARE_STOP_RETURNED;
            break;
        }
        if (limits.until_loop && bare_is_self_loop(ctx, a)) {
            r.stop = BARE_STOP_LOOP;
            break;
        }
        ctx->pc = 0;
        const bool ran = cpu_dispatch(ctx, a, 0);
        if (interp_abort.aborted) {
            a = interp_abort.abort_pc;
            r.stop = BARE_STOP_REFUSED;
            break;
        }
        if (!ran) cpu_dispatch_miss(ctx, a, physical_of(a));
        exc_check_rfe_unwind(ctx);
        bios_stop_latch = 0;
        a = ctx->pc;
    }
    bios_dispatch_depth--;
    clock_set_periodic_hook(0, nullptr);
    clock_flush_pending();
    bios_stop_latch = 0;
    ctx->pc = a;
    r.pc = a;
    r.cycles = cycle_counter;
    return r;
}
