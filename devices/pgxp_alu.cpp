// Precision tracking of ALU results and of multiply/divide: register moves,
// LUI and the logic operations that keep a half's screen position (masks
// and merges of packed XY words). CPU mode adds arithmetic and doubles
// (pgxp_cpu_mode.cpp).
#include <utility>

#include "devices/pgxp_shadow.h"

namespace {

constexpr u32 OP_SPECIAL = 0x00, OP_ADDI = 0x08, OP_ADDIU = 0x09, OP_ANDI = 0x0C, OP_ORI = 0x0D, OP_XORI = 0x0E,
              OP_LUI = 0x0F;
constexpr u32 FN_MFHI = 0x10, FN_MTHI = 0x11, FN_MFLO = 0x12, FN_MTLO = 0x13;
constexpr u32 FN_ADD = 0x20, FN_ADDU = 0x21, FN_SUB = 0x22, FN_SUBU = 0x23, FN_AND = 0x24, FN_OR = 0x25,
              FN_XOR = 0x26, FN_NOR = 0x27;

// The register whose cell a pure move copies, or -1.
int move_source(u32 insn) {
    const u32 op = insn >> 26, rs = pgxp_rs(insn), rt = pgxp_rt(insn);
    if (op == OP_ADDI || op == OP_ADDIU) return (insn & 0xFFFF) == 0 ? (int)rs : -1;
    if (op != OP_SPECIAL) return -1;
    switch (insn & 0x3F) {
    case FN_ADD: case FN_ADDU: case FN_OR:
        return rs == 0 ? (int)rt : rt == 0 ? (int)rs : -1;
    case FN_SUB: case FN_SUBU:
        return rt == 0 ? (int)rs : -1;
    default:
        return -1;
    }
}

bool is_logic(u32 insn) {
    const u32 op = insn >> 26;
    if (op == OP_ANDI || op == OP_ORI || op == OP_XORI) return true;
    const u32 fn = insn & 0x3F;
    return op == OP_SPECIAL && fn >= FN_AND && fn <= FN_NOR;
}

struct Operand {
    const PgxpCell* c;   // null for an immediate
    u32 v;
};

bool has_z(const Operand& o) {
    return o.c && pgxp_current(*o.c) && (o.c->flags & PGXP_Z_VALID) && o.c->value == o.v;
}

// The coordinate of one half of the result carried from operand o, when
// the operation left the half's low 11 bits (the screen coordinate) alone.
bool carry_half(const Operand& o, int half, u32 result, i32* coord, u16* fraction) {
    const PgxpCell* c = o.c;
    if (!c || !pgxp_current(*c) || !(c->flags & pgxp_valid_bit(half))) return false;
    const u32 op_half = pgxp_half(o.v, half), res_half = pgxp_half(result, half);
    if (pgxp_half(c->value, half) != op_half) return false;
    if (((op_half ^ res_half) & 0x7FFu) != 0) return false;
    const i32 from = half ? c->y : c->x;
    const bool fractional = (c->flags & pgxp_fraction_bit(half)) != 0;
    if (!pgxp_coordinate_consistent(from, op_half, fractional)) return false;
    *coord = (i32)((u32)from + ((res_half - op_half) << 16));
    *fraction = fractional ? pgxp_fraction_bit(half) : 0;
    return true;
}

// AND, OR, XOR, NOR and their immediate forms.
void track_logic(PgxpCell& out, u32 insn, u32 result, Operand a, Operand b) {
    const u32 source = a.v;
    if (has_z(b) && !has_z(a)) std::swap(a, b);   // the operand with a depth goes first
    const Operand ops[2] = {a, b};
    PgxpCell t{0, 0, 0, 0, result, pgxp.generation};
    int from[2] = {-1, -1};
    for (int half = 0; half < 2; ++half) {
        i32& coord = half ? t.y : t.x;
        for (int k = 0; k < 2 && from[half] < 0; ++k) {
            u16 fraction = 0;
            if (carry_half(ops[k], half, result, &coord, &fraction)) {
                from[half] = k;
                t.flags |= pgxp_valid_bit(half) | fraction;
            }
        }
        if (from[half] < 0 && pgxp_half(result, half) == 0) {
            coord = 0;   // a cleared half is an exact 0
            t.flags |= pgxp_valid_bit(half);
        }
    }
    if (from[0] >= 0 && from[0] == from[1] && has_z(ops[from[0]]) && !has_z(ops[1 - from[0]])) {
        t.z = ops[from[0]].c->z;
        t.flags |= PGXP_Z_VALID;
    }
    // ORI into a word whose low half was 0 (lui; ori) writes x outright.
    if ((insn >> 26) == OP_ORI && (source & 0xFFFFu) == 0 && !(t.flags & PGXP_X_VALID)) {
        t.x = (i32)((insn & 0xFFFFu) << 16);
        t.flags |= PGXP_X_VALID;
    }
    out = t;
}

// The rules that hold with and without CPU mode.
void plain_alu_cell(PgxpCell& out, u32 insn, u32 result, u32 op1, u32 op2) {
    const int src = move_source(insn);
    if (src >= 0) {
        pgxp_cell_copy(out, pgxp.gpr[src], result);
        return;
    }
    const u32 op = insn >> 26;
    if (op == OP_LUI) {
        out = PgxpCell{0, (i32)(result & 0xFFFF0000u), 0, PGXP_X_VALID | PGXP_Y_VALID, result, pgxp.generation};
        return;
    }
    if (is_logic(insn)) {
        const Operand a{&pgxp.gpr[pgxp_rs(insn)], op1};
        const Operand b{op == OP_SPECIAL ? &pgxp.gpr[pgxp_rt(insn)] : nullptr, op2};
        track_logic(out, insn, result, a, b);
        return;
    }
    pgxp_cell_reset(out, result);
}

// MTHI/MTLO: the cell (and in CPU mode the double) follows into HI or LO.
void move_to_hilo(u32 insn, u32 value) {
    const u32 dest = (insn & 0x3F) == FN_MTHI ? PGXP_HI : PGXP_LO;
    const u32 rs = pgxp_rs(insn);
    if (pgxp.cpu_mode) {
        pgxp_cell_copy(pgxp.gpr[dest], pgxp.gpr[rs], value);
        pgxp_double_copy(pgxp.gpr_d[dest], pgxp.gpr_d[rs], value);
    } else {
        pgxp_cell_reset(pgxp.gpr[dest], value);
        pgxp_double_drop(pgxp.gpr_d[dest]);
    }
}

}  // namespace

void pgxp_on_alu(CpuContext*, u32 insn, u32 result, u32 op1, u32 op2) {
    if (!pgxp_hooks_active) return;
    u32 dest = pgxp_rt(insn);
    if ((insn >> 26) == OP_SPECIAL) {
        const u32 fn = insn & 0x3F;
        if (fn == FN_MTHI || fn == FN_MTLO) return move_to_hilo(insn, result);
        dest = pgxp_rd(insn);
    }
    if (dest == 0) return;
    PgxpCell t;
    if (!pgxp.cpu_mode) {
        const u32 fn = insn & 0x3F;
        if ((insn >> 26) == OP_SPECIAL && (fn == FN_MFHI || fn == FN_MFLO)) pgxp_cell_reset(t, result);
        else plain_alu_cell(t, insn, result, op1, op2);
        pgxp.gpr[dest] = t;
        pgxp_double_drop(pgxp.gpr_d[dest]);
        return;
    }
    if (!pgxp_cpu_alu_cell(t, insn, result, op1, op2)) plain_alu_cell(t, insn, result, op1, op2);
    // The double reads the operands' cells: work it out before the cell lands.
    pgxp_cpu_alu_double(dest, insn, result, op1, op2);
    pgxp.gpr[dest] = t;
}

void pgxp_on_muldiv(CpuContext*, u32 insn, u32 hi, u32 lo, u32 rs_value, u32 rt_value) {
    if (!pgxp_hooks_active) return;
    pgxp_cell_reset(pgxp.gpr[PGXP_HI], hi);
    pgxp_cell_reset(pgxp.gpr[PGXP_LO], lo);
    pgxp_double_drop(pgxp.gpr_d[PGXP_HI]);
    pgxp_double_drop(pgxp.gpr_d[PGXP_LO]);
    if (pgxp.cpu_mode) pgxp_cpu_muldiv(insn, lo, rs_value, rt_value);
}
