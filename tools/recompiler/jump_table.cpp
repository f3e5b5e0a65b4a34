#include "tools/recompiler/jump_table.h"

#include "tools/recompiler/mips_decode.h"

namespace recomp {
namespace {

constexpr u32 SCAN_LIMIT = 32;
constexpr u32 WIDE_SCAN_LIMIT = 256;
constexpr u32 TABLE_LIMIT = 4096;

struct Scan {
    std::vector<Insn> insns;   // insns[0] is the instruction right before the jr
};

bool ends_straight_line(const Insn& d) {
    return d.flow == Flow::Jump || d.flow == Flow::JumpReg || d.flow == Flow::Trap || d.flow == Flow::Call ||
           d.flow == Flow::CallReg || branch_always(d);
}

// The straight-line code that runs before the jr (conditional branches are
// crossed: the fall-through path is the one that reaches the jr).
Scan scan_back(const CodeImage& image, u32 jr_pc) {
    Scan s;
    for (u32 q = jr_pc - 4; s.insns.size() < SCAN_LIMIT; q -= 4) {
        u32 word, prev;
        if (!image_word(image, q, &word)) break;
        const Insn d = decode(word);
        if (d.op == Op::Invalid) break;
        // q is the delay slot of an unconditional transfer: nothing before
        // it flows on to the jr.
        if (image_word(image, q - 4, &prev) && ends_straight_line(decode(prev))) break;
        s.insns.push_back(d);
        if (ends_straight_line(d)) break;
    }
    return s;
}

// The compiler often keeps the table's address in a register set up before
// a loop: every instruction back to the function's start (the previous
// function's return), whatever the flow. What this finds is only a guess;
// the table must still hold nothing but code addresses, and the emitted
// switch keeps a dynamic leave for any other value.
Scan wide_scan_back(const CodeImage& image, u32 from_pc) {
    Scan s;
    for (u32 q = from_pc; s.insns.size() < WIDE_SCAN_LIMIT; q -= 4) {
        u32 word;
        if (!image_word(image, q, &word)) break;
        const Insn d = decode(word);
        if (d.op == Op::Jr && d.rs == 31) break;
        s.insns.push_back(d);
    }
    return s;
}

// Index of the closest instruction at or after `from` that writes reg.
int last_def(const Scan& s, size_t from, u32 reg) {
    for (size_t i = from; i < s.insns.size(); ++i)
        if (s.insns[i].writes & (1u << reg)) return (int)i;
    return -1;
}

// The constant a register holds: lui, optionally followed by addiu/ori.
bool constant_of(const Scan& s, size_t from, u32 reg, u32* value) {
    const int i = last_def(s, from, reg);
    if (i < 0) return false;
    const Insn& d = s.insns[i];
    if (d.op == Op::Lui) {
        *value = d.imm << 16;
        return true;
    }
    if ((d.op == Op::Addiu || d.op == Op::Ori) && d.rs == reg) {
        u32 hi;
        if (!constant_of(s, i + 1, reg, &hi)) return false;
        *value = d.op == Op::Addiu ? hi + d.imm : hi | d.imm;
        return true;
    }
    return false;
}

// The register x holds index << 2: returns the index register.
bool scaled_index(const Scan& s, size_t from, u32 reg, u32* index_reg) {
    const int i = last_def(s, from, reg);
    if (i < 0) return false;
    const Insn& d = s.insns[i];
    if (d.op != Op::Sll || d.sa != 2) return false;
    *index_reg = d.rt;
    return true;
}

// sltiu c, index, N tested by a branch on c.
bool bound_of(const Scan& s, u32 index_reg, u32* count) {
    for (size_t i = 0; i < s.insns.size(); ++i) {
        const Insn& d = s.insns[i];
        if (d.op != Op::Sltiu || d.rs != index_reg || d.rt == 0) continue;
        for (size_t j = 0; j < i; ++j) {
            const Insn& b = s.insns[j];
            if ((b.op == Op::Beq || b.op == Op::Bne) && (b.rs == d.rt || b.rt == d.rt)) {
                *count = d.imm;
                return *count > 0 && *count <= TABLE_LIMIT;
            }
        }
    }
    return false;
}

}  // namespace

bool find_jump_table(const CodeImage& image, u32 jr_pc, std::vector<u32>* targets, bool* from_memory) {
    *from_memory = false;
    u32 jr_word;
    if (!image_word(image, jr_pc, &jr_word)) return false;
    const Insn jr = decode(jr_word);
    if (jr.op != Op::Jr) return false;
    const Scan s = scan_back(image, jr_pc);
    const int i_lw = last_def(s, 0, jr.rs);
    if (i_lw < 0 || s.insns[i_lw].op != Op::Lw) return false;
    *from_memory = true;
    const Insn& lw = s.insns[i_lw];
    const int i_add = last_def(s, i_lw + 1, lw.rs);
    if (i_add < 0) return false;
    const Insn& add = s.insns[i_add];
    if (add.op != Op::Addu && add.op != Op::Add) return false;
    u32 base = 0, index_reg = 0;
    const Scan wide = wide_scan_back(image, jr_pc - 4 * (u32)(s.insns.size() + 1));
    auto base_of = [&](u32 reg, u32* value) {
        return constant_of(s, i_add + 1, reg, value) || (last_def(s, i_add + 1, reg) < 0 && constant_of(wide, 0, reg, value));
    };
    const bool found = (base_of(add.rs, &base) && scaled_index(s, i_add + 1, add.rt, &index_reg)) ||
                       (base_of(add.rt, &base) && scaled_index(s, i_add + 1, add.rs, &index_reg));
    u32 count;
    if (!found || !bound_of(s, index_reg, &count)) return false;
    const u32 table = base + lw.imm;
    std::vector<u32> out;
    for (u32 k = 0; k < count; ++k) {
        u32 at, word, canonical;
        if (!image_canonical(image, table + 4 * k, &at) || !image_word(image, at, &word)) return false;
        if ((word & 3) || !image_canonical(image, word, &canonical)) return false;
        out.push_back(canonical);
    }
    *targets = std::move(out);
    return true;
}

}  // namespace recomp
