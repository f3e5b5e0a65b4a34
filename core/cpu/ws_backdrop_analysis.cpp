// The backdrop-scroll pattern: a layer's scroll position, a halfword the
// game keeps in the scratchpad, divided by a constant multiply (x 0x66666667,
// high word, shifted right by 5) into a tile column q, from which two
// ADDIU give the layer's left and right edge columns. Those two
// instructions are the backdrop sites: the first immediate is the lower
// edge, the other the upper, and their distance the step.
//
// The backward walks below find the value a register had just before a
// window index by looking for its writer. A J above the walked position
// means the code after its delay slot is reached only by a branch: the walk
// continues from the one branch that targets it, or gives up.
#include "core/cpu/mips.h"
#include "core/cpu/ws_analysis.h"
#include "core/cpu/ws_analysis_internal.h"

namespace {

constexpr i32 MULT_CONSTANT = 0x66666667;
constexpr u32 SCROLL_HALFWORD = 0x1F800176;
constexpr i32 MULT_LOOKBACK = 48;
constexpr i32 CONSTANT_BUDGET = 4;
constexpr i32 HALFWORD_BUDGET = 8;
constexpr i32 QUOTIENT_SCAN = 17;
constexpr i32 FOLLOW_SCAN = 9;
constexpr i32 FOLLOW_SCAN_AFTER_SKIP = 15;
constexpr i32 MAX_SITES = 32;
constexpr u32 NO_REG = 32;

// MIPS opcodes and SPECIAL functions named here.
enum : u32 {
    OP_SPECIAL = 0x00, OP_REGIMM = 0x01, OP_J = 0x02, OP_JAL = 0x03, OP_BEQ = 0x04, OP_BGTZ = 0x07,
    OP_ADDI = 0x08, OP_ADDIU = 0x09, OP_ORI = 0x0D, OP_LUI = 0x0F, OP_COP0 = 0x10, OP_COP2 = 0x12,
    OP_LH = 0x21, OP_LHU = 0x25, OP_LOAD_FIRST = 0x20, OP_LOAD_LAST = 0x26,
    FN_SLL = 0x00, FN_SRA = 0x03, FN_JR = 0x08, FN_JALR = 0x09, FN_MFHI = 0x10, FN_MFLO = 0x12, FN_MULT = 0x18,
    FN_ADDU = 0x21, FN_SUBU = 0x23, FN_OR = 0x25,
};

using mips::funct;
using mips::opcode;
using mips::rd;
using mips::rs;
using mips::rt;

// The window the trace helpers walk: that of the running analysis.
const WsCodeWindow* s_window = nullptr;

inline u32 word(i32 i) { return s_window->words[i]; }
inline bool is_special(u32 w, u32 fn) { return opcode(w) == OP_SPECIAL && funct(w) == fn; }
inline bool is_s_register(u32 r) { return r >= 16 && r <= 23; }
inline bool is_cond_branch(u32 w) { return opcode(w) >= OP_BEQ && opcode(w) <= OP_BGTZ; }
inline bool is_imm_alu(u32 w) { return opcode(w) >= OP_ADDI && opcode(w) <= OP_LUI; }

// A SPECIAL function that writes rd.
inline bool special_writes_rd(u32 fn) {
    return fn <= 7 || fn == FN_MFHI || fn == FN_MFLO || fn == FN_JALR || (fn >= 0x20 && fn <= 0x2B);
}

enum Writes { W_NO, W_YES, W_FAIL };

// Whether the word writes register c (c != 0); W_FAIL where the walk
// cannot see through it (a call that may change c).
Writes writes_register(u32 w, u32 c) {
    const u32 op = opcode(w);
    if (op == OP_JAL) return is_s_register(c) ? W_NO : W_FAIL;
    if (op == OP_SPECIAL) {
        const u32 fn = funct(w);
        if (fn == FN_JALR && !is_s_register(c)) return W_FAIL;
        return special_writes_rd(fn) && rd(w) == c ? W_YES : W_NO;
    }
    if (is_imm_alu(w) || (op >= OP_LOAD_FIRST && op <= OP_LOAD_LAST)) return rt(w) == c ? W_YES : W_NO;
    if ((op == OP_COP0 || op == OP_COP2) && (rs(w) == 0 || rs(w) == 2)) return rt(w) == c ? W_YES : W_NO;
    return W_NO;
}

// The index of the one branch in [floor, i - 2] that targets i + 1, or -1.
i32 sole_branch_to(i32 i, i32 floor) {
    i32 found = -1;
    for (i32 b = i - 2; b >= floor; --b) {
        const u32 w = word(b);
        if (opcode(w) != OP_REGIMM && !is_cond_branch(w)) continue;
        if ((i32)(s16)(w & 0xFFFF) != i - b) continue;
        if (found >= 0) return -1;
        found = b;
    }
    return found;
}

// The index of the writer of c (c != 0) before index `at`, following a J's
// branch-only successor back to its branch (which costs one unit of
// *budget). -1 when the walk fails.
i32 find_writer(i32 at, i32 floor, u32 c, i32* budget) {
    for (;;) {
        if (*budget <= 0 || at <= floor) return -1;
        bool restarted = false;
        for (i32 i = at - 1; i >= floor; --i) {
            if (i > floor && opcode(word(i - 1)) == OP_J) {
                if (i - 2 < floor) return -1;
                const i32 b = sole_branch_to(i, floor);
                if (b < 0) return -1;
                at = b + 2;
                --*budget;
                restarted = true;
                break;
            }
            const Writes wr = writes_register(word(i), c);
            if (wr == W_FAIL) return -1;
            if (wr == W_YES) return i;
        }
        if (!restarted) return -1;
    }
}

// One of the sources of a register move (ADDU or OR) is r0.
inline bool is_move(u32 w) {
    return (is_special(w, FN_ADDU) || is_special(w, FN_OR)) && (rs(w) == 0 || rt(w) == 0);
}

}  // namespace

bool cpu_trace_register_constant(i32 at, i32 floor, u32 reg, i32 budget, i32* value) {
    if (!s_window) return false;
    if (reg == 0) {
        *value = 0;
        return true;
    }
    const i32 w_at = find_writer(at, floor, reg, &budget);
    if (w_at < 0) return false;
    const u32 w = word(w_at);
    const u32 op = opcode(w);
    i32 v = 0;
    if (op == OP_LUI) {
        *value = (i32)(mips::imm_unsigned(w) << 16);
        return true;
    }
    if (op == OP_ORI || op == OP_ADDIU) {
        if (!cpu_trace_register_constant(w_at, floor, rs(w), budget - 1, &v)) return false;
        *value = op == OP_ORI ? (i32)((u32)v | mips::imm_unsigned(w)) : (i32)((u32)v + mips::imm_signed(w));
        return true;
    }
    if (is_move(w)) return cpu_trace_register_constant(w_at, floor, rs(w) ? rs(w) : rt(w), budget - 1, value);
    return false;
}

bool cpu_trace_scratch_halfword(i32 at, i32 floor, u32 reg, i32 budget) {
    if (!s_window || reg == 0) return false;
    const i32 w_at = find_writer(at, floor, reg, &budget);
    if (w_at < 0) return false;
    const u32 w = word(w_at);
    const u32 op = opcode(w);
    if (op == OP_LH || op == OP_LHU) {
        i32 base = 0;
        return cpu_trace_register_constant(w_at, floor, rs(w), CONSTANT_BUDGET, &base) &&
               (u32)base + mips::imm_signed(w) == SCROLL_HALFWORD;
    }
    if (op == OP_ADDI || op == OP_ADDIU) return cpu_trace_scratch_halfword(w_at, floor, rs(w), budget - 1);
    const bool subu = is_special(w, FN_SUBU);
    if (is_special(w, FN_ADDU) || subu || (is_special(w, FN_OR) && (rs(w) == 0 || rt(w) == 0))) {
        if (cpu_trace_scratch_halfword(w_at, floor, rs(w), budget - 1)) return true;
        return !subu && cpu_trace_scratch_halfword(w_at, floor, rt(w), budget - 1);
    }
    return false;
}

namespace {

struct BackdropSite {
    u32 address, kind;
    i32 step;
};
struct SiteList {
    BackdropSite e[MAX_SITES];
    i32 count;
    void add(u32 address, u32 kind, i32 step) {
        for (i32 i = 0; i < count; ++i)
            if (e[i].address == address) return;
        if (count < MAX_SITES) e[count++] = BackdropSite{address, kind, step};
    }
};

// Step b: from the multiply, MFHI into h and SRA h by 5 into q. The SRA's
// index, or -1 when a transfer or the end of the range comes first.
i32 find_quotient(i32 j, i32 n, u32* q) {
    u32 h = NO_REG;
    const i32 end = j + QUOTIENT_SCAN < n ? j + QUOTIENT_SCAN : n;
    for (i32 k = j + 1; k < end; ++k) {
        const u32 w = word(k);
        if (mips::is_control_transfer(w)) return -1;
        if (is_special(w, FN_MFHI)) h = rd(w);
        else if (is_special(w, FN_SRA) && rt(w) == h && mips::sa(w) == 5) {
            *q = rd(w);
            return k;
        }
    }
    return -1;
}

// The five words some versions put between the quotient's copy at index
// `copy` and the edge sites (a sign fix of the copy): skipped whole.
bool is_sign_fix(i32 copy, i32 n, u32 q, u32 dest) {
    if ((copy - 1) + 7 >= n) return false;
    const u32 sll = (q << 16) | (q << 11) | (16u << 6) | FN_SLL;
    const u32 bgez = (OP_REGIMM << 26) | (q << 21) | (1u << 16) | 3u;
    const u32 addiu_head = (OP_ADDIU << 26) | (dest << 21) | (q << 16);
    const u32 clear = (dest << 11) | FN_ADDU;
    return word(copy + 1) == sll && word(copy + 2) == bgez && (word(copy + 3) & 0xFFFF0000u) == addiu_head &&
           word(copy + 4) == clear && word(copy + 5) == word(copy + 3);
}

struct EdgeSite {
    bool set;
    i32 index, imm;
};

// Step c: the two edge sites after the SRA at index `sra`. False when this
// operand order is abandoned or the scan did not find both.
bool find_edges(i32 sra, i32 n, u32 q, EdgeSite* a, EdgeSite* b) {
    u32 o = NO_REG;
    *a = EdgeSite{};
    *b = EdgeSite{};
    i32 limit = sra + FOLLOW_SCAN < n ? sra + FOLLOW_SCAN : n;
    for (i32 i = sra + 1; i < limit; ++i) {
        if (a->set && b->set) break;
        const u32 w = word(i);
        const u32 op = opcode(w);
        if (op == OP_J) {
            if (i + 2 < limit) limit = i + 2;
            continue;
        }
        if (op == OP_JAL || is_cond_branch(w) || op == OP_REGIMM || is_special(w, FN_JR) || is_special(w, FN_JALR))
            break;
        if ((op == OP_ADDI || op == OP_ADDIU) && rs(w) == q && !(a->set && rt(w) == o)) {
            if (!a->set) {
                *a = EdgeSite{true, i, (i32)mips::imm_signed(w)};
                o = rt(w);
                if (o == q) return false;
            } else if (!b->set) {
                *b = EdgeSite{true, i, (i32)mips::imm_signed(w)};
            }
            continue;
        }
        if (is_move(w) && (rs(w) == q || rt(w) == q) && (rs(w) | rt(w)) == q) {
            const u32 dest = rd(w);
            if (dest == q) break;
            if (!a->set && !b->set && is_sign_fix(i, n, q, dest)) {
                const i32 copy_before = i - 1;
                i += 5;
                *a = EdgeSite{};
                *b = EdgeSite{};
                limit = copy_before + FOLLOW_SCAN_AFTER_SKIP < n ? copy_before + FOLLOW_SCAN_AFTER_SKIP : n;
                continue;
            }
            if (!a->set) {
                *a = EdgeSite{true, i, 0};
                o = dest;
            } else if (dest != o) {
                *b = EdgeSite{true, i, 0};
            }
            continue;
        }
        const bool addu_both = is_special(w, FN_ADDU) && rs(w) != 0 && rt(w) != 0;
        if ((addu_both || is_special(w, FN_SUBU)) && (rs(w) == q || rt(w) == q)) {
            if (a->set || b->set) break;
            q = rd(w);
            continue;
        }
        if (op == OP_SPECIAL && special_writes_rd(funct(w)) && (rd(w) == q || rd(w) == o)) break;
        if (is_imm_alu(w) && (rt(w) == q || rt(w) == o)) break;
    }
    return a->set && b->set;
}

// Steps a to d for the multiply at index j with the constant in `k` and the
// scroll position in `x`.
void try_multiply(i32 j, u32 k, u32 x, SiteList* sites) {
    const WsCodeWindow& w = *s_window;
    const i32 floor = j > MULT_LOOKBACK ? j - MULT_LOOKBACK : 0;
    i32 constant = 0;
    if (!cpu_trace_register_constant(j, floor, k, CONSTANT_BUDGET, &constant) || constant != MULT_CONSTANT) return;
    if (j + 1 >= w.n || !cpu_trace_scratch_halfword(j, floor, x, HALFWORD_BUDGET)) return;
    u32 q = NO_REG;
    const i32 sra = find_quotient(j, w.n, &q);
    if (sra < 0) return;
    EdgeSite a, b;
    if (!find_edges(sra, w.n, q, &a, &b) || a.imm == b.imm) return;
    const i32 step = b.imm > a.imm ? b.imm - a.imm : a.imm - b.imm;
    sites->add(w.start + 4 * (u32)a.index, a.imm < b.imm ? 1 : 2, step);
    sites->add(w.start + 4 * (u32)b.index, b.imm > a.imm ? 2 : 1, step);
}

}  // namespace

void ws_analyse_backdrop(const WsCodeWindow* w, i32 at, u8* kind, s16* step) {
    static SiteList sites;
    sites.count = 0;
    s_window = w;
    for (i32 j = 0; j < w->n; ++j) {
        const u32 m = w->words[j];
        if (!is_special(m, FN_MULT) || rs(m) == rt(m)) continue;
        try_multiply(j, rs(m), rt(m), &sites);
        try_multiply(j, rt(m), rs(m), &sites);
    }
    s_window = nullptr;
    *kind = 0;
    *step = 0;
    const u32 address = w->start + 4 * (u32)at;
    for (i32 i = 0; i < sites.count; ++i)
        if (sites.e[i].address == address) {
            *kind = (u8)sites.e[i].kind;
            *step = (s16)sites.e[i].step;
            return;
        }
}
