// The last resort for a guest address nothing can run: the special
// addresses, short trampolines decoded from guest memory, and otherwise
// the fail-fast report (or a quiet stop of the guest call).
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "diag/run_report.h"
#include "core/dispatch/dispatch.h"
#include "core/exc/exc.h"
#include "core/bus/memory.h"
#include "core/exc/scheduler.h"
#include "core/cpu/mips.h"
#include "platform/switches.h"

namespace {

constexpr size_t REPORT_MAX = 16 * 1024;

struct Text {
    char buf[REPORT_MAX];
    size_t len;
};

// vsnprintf returns the length it wanted, not what it stored, so len is clamped to the last byte.
// Once the buffer is full, later calls return at once and the text stays null-terminated.
void put(Text* t, const char* fmt, ...) {
    if (t->len >= sizeof t->buf - 1) return;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(t->buf + t->len, sizeof t->buf - t->len, fmt, ap);
    va_end(ap);
    if (n > 0) t->len = std::min(sizeof t->buf - 1, t->len + (size_t)n);
}

// Looks at aligned words only and stops after 16 hits, so a common value cannot fill the report.
void ram_scan(Text* t, u32 value) {
    put(t, "\n  RAM scan for 0x%08X:\n", value);
    const u32 size = mem_get_ram_size();
    u32 found = 0;
    for (u32 p = 0; p < size && found < 16; p += 4) {
        u32 w;
        std::memcpy(&w, ram + p, 4);
        if (w != value) continue;
        put(t, "    RAM[0x%08X] = 0x%08X\n", 0x80000000u | p, w);
        ++found;
    }
    if (!found) put(t, "    (not found in live PSX RAM)\n");
}

// Scans RAM for both the target and its aligned form, which can show where the pointer was stored:
// for 0x80012346 the second scan looks for 0x80012344.
[[noreturn]] void misaligned(CpuContext* ctx, u32 a, u32 physical) {
    static Text t;   // large: kept off the stack
    t.len = 0;
    const u32* r = ctx->gpr;
    put(&t,
        "DISPATCH FATAL: misaligned target 0x%08X\n  aligned form: 0x%08X\n  physical:     0x%08X\n  cpu->pc:      "
        "0x%08X\n  $ra:          0x%08X\n  $t9:          0x%08X\n  $v0:          0x%08X\n  $a0:          0x%08X\n  "
        "$a1:          0x%08X\n  $a2:          0x%08X\n  $a3:          0x%08X\n  COP0_EPC:     0x%08X\n  COP0_SR:      "
        "0x%08X\n  COP0_Cause:   0x%08X\n",
        a, a & ~3u, physical, ctx->pc, r[31], r[25], r[2], r[4], r[5], r[6], r[7], ctx->cop0[COP0_EPC],
        ctx->cop0[COP0_STATUS], ctx->cop0[COP0_CAUSE]);
    put(&t, "\n  dispatch_tail (last %d of %llu):\n", 0, 0ull);
    ram_scan(&t, a);
    ram_scan(&t, a & ~3u);
    std::fputs(t.buf, stderr);
    std::fflush(stderr);
    exc_crash_halt(t.buf);
}

inline u32 sext16(u32 w) { return mips::imm_signed(w); }
inline u32 op(u32 w) { return mips::opcode(w); }
inline u32 rs_of(u32 w) { return mips::rs(w); }
inline u32 rt_of(u32 w) { return mips::rt(w); }
inline u32 rd_of(u32 w) { return mips::rd(w); }
// The mask leaves out only the source register (bits 21 to 25), so every other field must match a
// plain jr exactly.
bool is_jr(u32 w, u32 rs) { return (w & 0xFC1FFFFFu) == 0x00000008u && rs_of(w) == rs; }

// sll rd, ri, 2 / add(u) rt, rt, rd / lw rt, 0(rt) / [nop] / jr rt, with
// v already in rt: the jump goes through the table word.
bool jump_table(CpuContext* ctx, u32 a, u32 rt, u32 v) {
    const u32 sll = ctx->read32(a), add = ctx->read32(a + 4), lw = ctx->read32(a + 8);
    if ((sll & 0xFC00003Fu) != 0 || rs_of(sll) != 0 || mips::sa(sll) != 2) return false;
    const u32 rd = rd_of(sll), ri = rt_of(sll);
    const u32 fn = mips::funct(add);
    if (op(add) != 0 || (fn != 0x20 && fn != 0x21) || rd_of(add) != rt) return false;
    if (!((rs_of(add) == rt && rt_of(add) == rd) || (rs_of(add) == rd && rt_of(add) == rt))) return false;
    if (op(lw) != 0x23 || rs_of(lw) != rt || rt_of(lw) != rt) return false;
    u32 jr = ctx->read32(a + 12);
    if (jr == 0) jr = ctx->read32(a + 16);
    if (!is_jr(jr, rt)) return false;
    // The sequence is matched, not run, so the index comes from the guest's live ri. With v =
    // 0x80049000 and 3 in ri, pc becomes the word at 0x8004900C.
    ctx->pc = ctx->read32(v + 4 * ctx->gpr[ri]);
    return true;
}

// Recognises a stub by its first words and sets ctx->pc to where it would jump. False means no
// form matched and pc is unchanged.
bool trampoline(CpuContext* ctx, u32 a) {
    const u32 w0 = ctx->read32(a), w1 = ctx->read32(a + 4), w2 = ctx->read32(a + 8);
    if ((w0 & 0xFC1FFFFFu) == 0x00000008u) {
        ctx->pc = ctx->gpr[rs_of(w0)];
        return true;
    }
    if (op(w0) == 0x02) {
        // A j keeps the top four address bits: 0x08004000 at 0x80012340 goes to 0x80010000.
        ctx->pc = (a & 0xF0000000u) | ((w0 & 0x3FFFFFFu) << 2);
        return true;
    }
    if (op(w0) == 0x09 && rs_of(w0) == 0 && is_jr(w1, rt_of(w0))) {
        ctx->pc = sext16(w0);
        // The word after jr is its delay slot and takes effect before the target runs, so a
        // constant loaded there is applied here. Register 0 is skipped because it is hardwired to
        // zero.
        if (op(w2) == 0x09 && rs_of(w2) == 0 && rt_of(w2) != 0) ctx->gpr[rt_of(w2)] = sext16(w2);
        return true;
    }
    if (op(w0) == 0x0F && rs_of(w0) == 0) {
        const u32 rt = rt_of(w0);
        const bool ori = op(w1) == 0x0D, addiu = op(w1) == 0x09;
        if (!(ori || addiu) || rs_of(w1) != rt || rt_of(w1) != rt) return false;
        // addiu sign-extends its half and ori does not: lui 0x8005 with 0x9000 gives 0x80049000
        // through addiu but 0x80059000 through ori.
        const u32 v = ori ? (w0 << 16) | (w1 & 0xFFFF) : (w0 << 16) + sext16(w1);
        if (is_jr(w2, rt)) {
            ctx->pc = v;
            return true;
        }
        return jump_table(ctx, a + 8, rt, v);
    }
    return false;
}

bool fail_fast(void) { return runtime_switches.fail_fast_unknown_dispatch; }

}  // namespace

// The order matters: the special addresses are settled before the alignment check and before guest
// memory is read at a. A pc of 0 on return ends the guest call.
void cpu_dispatch_miss(CpuContext* ctx, u32 a, u32 physical) {
    // A return here while a handler runs belongs to the delivery and is unwound; otherwise
    // execution goes on at the last resume PC. A resume PC of 0 counts as none and falls through
    // to the checks below.
    if (a == EXC_SENTINEL_PC) {
        if (exc_handler_active()) {
            ctx->pc = 0;
            exc_unwind_delivery();
        }
        const u32 resume = exc_get_last_resume_pc();
        if (resume) {
            ctx->pc = resume;
            return;
        }
    }
    if (a == 0 || physical == 0xE10) {
        ctx->pc = 0;
        return;
    }
    // Must precede trampoline, which reads instruction words at a. It does not return, whatever
    // the fail-fast switch says.
    if (a & 3) misaligned(ctx, a, physical);
    if (trampoline(ctx, a)) return;

    const u32 ra = ctx->gpr[GPR_RA], a0 = ctx->gpr[GPR_A0], a1 = ctx->gpr[GPR_A1];
    trace_unknown_dispatch(a, physical, ra, a0, a1);
    if (!fail_fast()) {
        ctx->pc = 0;
        return;
    }
    // Written before the halt because the message below sends the reader to it.
    crash_write_run_report("fail_fast_unknown_dispatch", nullptr);
    char msg[512];
    std::snprintf(msg, sizeof msg,
                  "FAIL-FAST unknown dispatch: addr=0x%08X phys=0x%08X ra=0x%08X a0=0x%08X a1=0x%08X \xE2\x80\x94 see "
                  "psx_last_run_report.json\n(recompiler discovery gap: if addr is BIOS ROM, seed it \xE2\x80\x94 "
                  "recompiler/seeds/ \xE2\x80\x94 and regen; PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 to survive-and-log "
                  "instead)\n",
                  a, physical, ra, a0, a1);
    exc_crash_halt(msg);
}

