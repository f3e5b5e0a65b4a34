// Precision tracking in CPU mode: screen positions followed through integer
// arithmetic (16-bit shifts that move a half, additions without a carry out
// of the low half, HI/LO moves) and the exact value of each result kept as
// a double where the operation on exact values is known.
#include <cmath>

#include "devices/pgxp_shadow.h"

namespace {

constexpr u32 OP_SPECIAL = 0x00, OP_ADDI = 0x08, OP_ADDIU = 0x09;
constexpr u32 FN_SLL = 0x00, FN_SRL = 0x02, FN_SRA = 0x03, FN_SLLV = 0x04, FN_SRLV = 0x06, FN_SRAV = 0x07;
constexpr u32 FN_MFHI = 0x10, FN_MFLO = 0x12, FN_MULT = 0x18, FN_MULTU = 0x19, FN_DIVU = 0x1B;
constexpr u32 FN_ADD = 0x20, FN_SUBU = 0x23, FN_OR = 0x25;

bool is_right_shift(u32 fn) { return fn == FN_SRL || fn == FN_SRA || fn == FN_SRLV || fn == FN_SRAV; }
bool is_left_shift(u32 fn) { return fn == FN_SLL || fn == FN_SLLV; }

// A shift by 16 moves one half of a packed XY word into the other. Like
// every rule here it reads the source before it writes `out`, which may be
// the source itself.
bool shift_by_16(PgxpCell& out, u32 fn, u32 rt, u32 result, u32 source) {
    const PgxpCell& s = pgxp.gpr[rt];
    const bool cur = rt != 0 && pgxp_current(s);
    if (is_right_shift(fn)) {
        const i32 y = (i32)(result & 0xFFFF0000u);
        if (cur && pgxp_coord_valid(s, 1, source)) {
            const u16 fraction = (s.flags & PGXP_Y_FRACTIONAL) ? PGXP_X_FRACTIONAL : 0;
            out = PgxpCell{s.y, y, 0, (u16)(PGXP_X_VALID | PGXP_Y_VALID | fraction), result, pgxp.generation};
        } else {
            out = PgxpCell{0, y, 0, PGXP_Y_VALID, result, pgxp.generation};
        }
        return true;
    }
    if (!cur || !pgxp_coord_valid(s, 0, source)) return false;
    const u16 fraction = (s.flags & PGXP_X_FRACTIONAL) ? PGXP_Y_FRACTIONAL : 0;
    out = PgxpCell{0, s.x, 0, (u16)(PGXP_X_VALID | PGXP_Y_VALID | fraction), result, pgxp.generation};
    return true;
}

// Both halves of an operand for arithmetic: the coordinate when valid for
// the operand's value, else the integer half in 16.16.
struct Halves {
    u32 x, y;
    u16 fraction;      // fractional bits of the coordinates used
    bool any_valid;    // at least one coordinate was valid
    bool both_valid;
};

[[gnu::always_inline]] inline Halves halves_of(u32 reg, u32 value) {
    Halves h{value << 16, value & 0xFFFF0000u, 0, false, false};
    const PgxpCell& c = pgxp.gpr[reg];
    if (reg == 0 || !pgxp_current(c)) return h;
    const bool vx = pgxp_coord_valid(c, 0, value), vy = pgxp_coord_valid(c, 1, value);
    if (vx) h.x = (u32)c.x, h.fraction |= c.flags & PGXP_X_FRACTIONAL;
    if (vy) h.y = (u32)c.y, h.fraction |= c.flags & PGXP_Y_FRACTIONAL;
    h.any_valid = vx || vy;
    h.both_valid = vx && vy;
    return h;
}

// The depth an arithmetic result keeps: from a source cell whose both
// coordinates were valid for its value.
struct Depth {
    s16 z = 0;
    u16 flag = 0;
};
Depth depth_of(u32 reg) {
    const PgxpCell& c = pgxp.gpr[reg];
    return (c.flags & PGXP_Z_VALID) ? Depth{c.z, PGXP_Z_VALID} : Depth{};
}

// ADD/ADDU/SUB/SUBU of two registers with no carry or borrow out of the
// low half: the halves add up on their own.
void add_registers(PgxpCell& out, u32 insn, u32 result, u32 a, u32 b, bool sub) {
    const u32 lo_a = a & 0xFFFFu, lo_b = b & 0xFFFFu;
    const bool no_carry = sub ? lo_a >= lo_b : lo_a + lo_b <= 0xFFFFu;
    const u32 rs = pgxp_rs(insn), rt = pgxp_rt(insn);
    const Halves p = halves_of(rs, a), q = halves_of(rt, b);
    if (result != (sub ? a - b : a + b) || !no_carry || !(p.any_valid || q.any_valid)) {
        pgxp_cell_reset(out, result);
        return;
    }
    const Depth z = p.both_valid ? depth_of(rs) : (!sub && q.both_valid) ? depth_of(rt) : Depth{};
    out = PgxpCell{(i32)(sub ? p.x - q.x : p.x + q.x), (i32)(sub ? p.y - q.y : p.y + q.y), z.z,
                   (u16)(PGXP_X_VALID | PGXP_Y_VALID | p.fraction | q.fraction | z.flag), result, pgxp.generation};
}

// ADDIU/ADDI with a non-zero immediate that stays inside the low half.
void add_immediate(PgxpCell& out, u32 insn, u32 result, u32 a, u32 imm) {
    const s32 low = (s32)(a & 0xFFFFu) + (s32)imm;
    const u32 rs = pgxp_rs(insn);
    const Halves p = halves_of(rs, a);
    // A widescreen bias can change the sum: then x would not be the result's.
    if (low < 0 || low > 0xFFFF || !p.any_valid || result != a + imm) {
        pgxp_cell_reset(out, result);
        return;
    }
    const Depth z = (p.both_valid && pgxp.gpr[rs].value == a) ? depth_of(rs) : Depth{};
    out = PgxpCell{(i32)(p.x + (imm << 16)), (i32)p.y, z.z, (u16)(PGXP_X_VALID | PGXP_Y_VALID | p.fraction | z.flag),
                   result, pgxp.generation};
}

bool operand_precise(u32 reg, u32 value, double* out) {
    return reg != 0 && pgxp_precise_value(pgxp.gpr_d[reg], pgxp.gpr[reg], value, out);
}

// Exact value of the result, when one operand is known exactly and the
// integer result is what the operation gives.
bool alu_double(u32 insn, u32 result, u32 a, u32 b, double* v) {
    const u32 op = insn >> 26, rs = pgxp_rs(insn), rt = pgxp_rt(insn);
    double p, q;
    if (op == OP_ADDI || op == OP_ADDIU) {
        if (result != a + b || !operand_precise(rs, a, &p)) return false;
        *v = p + (double)(i32)b;
        return true;
    }
    if (op != OP_SPECIAL) return false;
    const u32 fn = insn & 0x3F;
    switch (fn) {
    case FN_SLL: case FN_SLLV:   // a = rt's value, b = the shift amount
        if (result != a << b || ((i32)result >> b) != (i32)a || !operand_precise(rt, a, &p)) return false;
        *v = std::ldexp(p, (int)b);
        return true;
    case FN_SRL: case FN_SRLV:
        if ((i32)a < 0 || result != a >> b || !operand_precise(rt, a, &p)) return false;
        *v = std::ldexp(p, -(int)b);
        return true;
    case FN_SRA: case FN_SRAV:
        if (result != (u32)((i32)a >> b) || !operand_precise(rt, a, &p)) return false;
        *v = std::ldexp(p, -(int)b);
        return true;
    case FN_OR:
        if (a == 0 && result == b) return operand_precise(rt, b, v);
        if (b == 0 && result == a) return operand_precise(rs, a, v);
        return false;
    case FN_MFHI: case FN_MFLO: {
        const PgxpDouble& s = pgxp.gpr_d[fn == FN_MFHI ? PGXP_HI : PGXP_LO];
        if (!pgxp_double_current(s, result)) return false;
        *v = s.v;
        return true;
    }
    default:
        break;
    }
    if (fn < FN_ADD || fn > FN_SUBU) return false;
    const bool sub = fn > 0x21;
    if (result != (sub ? a - b : a + b)) return false;
    const bool pa = operand_precise(rs, a, &p), pb = operand_precise(rt, b, &q);
    if (!pa && !pb) return false;
    if (!pa) p = (double)(i32)a;
    if (!pb) q = (double)(i32)b;
    *v = sub ? p - q : p + q;
    return true;
}

}  // namespace

bool pgxp_cpu_alu_cell(PgxpCell& out, u32 insn, u32 result, u32 op1, u32 op2) {
    const u32 op = insn >> 26;
    if (op == OP_ADDI || op == OP_ADDIU) {
        if ((insn & 0xFFFF) == 0) return false;   // a move
        add_immediate(out, insn, result, op1, op2);
        return true;
    }
    if (op != OP_SPECIAL) return false;
    const u32 fn = insn & 0x3F;
    if (is_left_shift(fn) || is_right_shift(fn)) return op2 == 16 && shift_by_16(out, fn, pgxp_rt(insn), result, op1);
    if (fn == FN_MFHI || fn == FN_MFLO) {
        pgxp_cell_copy(out, pgxp.gpr[fn == FN_MFHI ? PGXP_HI : PGXP_LO], result);
        return true;
    }
    if (fn >= FN_ADD && fn <= FN_SUBU) {
        const bool sub = fn > 0x21;
        if (pgxp_rt(insn) == 0 || (pgxp_rs(insn) == 0 && !sub)) return false;   // moves
        add_registers(out, insn, result, op1, op2, sub);
        return true;
    }
    return false;
}

void pgxp_cpu_alu_double(u32 dest, u32 insn, u32 result, u32 op1, u32 op2) {
    double v;
    if (alu_double(insn, result, op1, op2, &v)) pgxp_double_set(pgxp.gpr_d[dest], v, result);
    else pgxp_double_drop(pgxp.gpr_d[dest]);
}

void pgxp_cpu_muldiv(u32 insn, u32 lo, u32 a, u32 b) {
    const u32 fn = insn & 0x3F;
    if ((fn == FN_MULTU || fn == FN_DIVU) && (a > 0x7FFFFFFFu || b > 0x7FFFFFFFu)) return;
    double p, q;
    const bool pa = operand_precise(pgxp_rs(insn), a, &p), pb = operand_precise(pgxp_rt(insn), b, &q);
    if (!pa && !pb) return;
    if (!pa) p = (double)(i32)a;
    if (!pb) q = (double)(i32)b;
    if (fn == FN_MULT || fn == FN_MULTU) {
        if ((s64)(i32)a * (s64)(i32)b != (s64)(i32)lo) return;   // the product left LO
        pgxp_double_set(pgxp.gpr_d[PGXP_LO], p * q, lo);
        return;
    }
    if (b == 0 || (a == 0x80000000u && b == 0xFFFFFFFFu) || q == 0.0) return;
    pgxp_double_set(pgxp.gpr_d[PGXP_LO], p / q, lo);
}
