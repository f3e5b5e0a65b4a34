// Precision tracking of ALU results and of multiply/divide: register moves,
// LUI and the logic operations that keep a half's screen position (masks
// and merges of packed XY words). CPU mode adds arithmetic and doubles
// (pgxp_cpu_mode.cpp). The ALU hook follows nearly every translated ALU
// instruction, so it decodes through two small tables.
#include "devices/pgxp_shadow.h"

namespace {

// What an ALU instruction means to the shadows.
enum Kind : u8 {
    K_RESET,    // a value with no screen position (SLT, shifts without CPU mode, MFC0, ...)
    K_ADD,      // ADD/ADDU: a move when either operand is r0
    K_SUB,      // SUB/SUBU: a move when rt is r0
    K_OR,       // OR: a move when either operand is r0, else a logic operation
    K_LOGIC,    // AND, XOR, NOR, ANDI, ORI, XORI
    K_LUI,
    K_ADDI,     // ADDI/ADDIU: a move when the immediate is 0
    K_CPU,      // shifts, MFHI/MFLO: rules of CPU mode only
    K_HILO,     // MTHI/MTLO: the destination is HI or LO
};

constexpr u8 k_special[64] = {
    K_CPU, K_RESET, K_CPU, K_CPU, K_CPU, K_RESET, K_CPU, K_CPU,                  // shifts
    K_RESET, K_RESET, K_RESET, K_RESET, K_RESET, K_RESET, K_RESET, K_RESET,
    K_CPU, K_HILO, K_CPU, K_HILO, K_RESET, K_RESET, K_RESET, K_RESET,            // MFHI MTHI MFLO MTLO
    K_RESET, K_RESET, K_RESET, K_RESET, K_RESET, K_RESET, K_RESET, K_RESET,
    K_ADD, K_ADD, K_SUB, K_SUB, K_LOGIC, K_OR, K_LOGIC, K_LOGIC,                 // ADD..NOR
    K_RESET, K_RESET, K_RESET, K_RESET, K_RESET, K_RESET, K_RESET, K_RESET,
    K_RESET, K_RESET, K_RESET, K_RESET, K_RESET, K_RESET, K_RESET, K_RESET,
    K_RESET, K_RESET, K_RESET, K_RESET, K_RESET, K_RESET, K_RESET, K_RESET,
};
constexpr u8 k_primary[64] = {
    K_RESET, K_RESET, K_RESET, K_RESET, K_RESET, K_RESET, K_RESET, K_RESET,
    K_ADDI, K_ADDI, K_RESET, K_RESET, K_LOGIC, K_LOGIC, K_LOGIC, K_LUI,          // ADDI..LUI
};
constexpr u32 OP_ORI = 0x0D;

// An operand's coordinates that may carry over: the valid bits of a
// current cell whose halves are still those of the operand's value.
struct Operand {
    const PgxpCell* c;   // null for an immediate
    u32 v;
    u16 usable;          // PGXP_X_VALID / PGXP_Y_VALID, and PGXP_Z_VALID for a depth of this value
};

Operand operand(const PgxpCell* c, u32 v) {
    Operand o{c, v, 0};
    if (!c || !pgxp_current(*c)) return o;
    const u32 diff = c->value ^ v;
    u16 f = c->flags;
    if (diff & 0xFFFFu) f &= (u16)~PGXP_X_VALID;
    if (diff >> 16) f &= (u16)~PGXP_Y_VALID;
    if (diff) f &= (u16)~PGXP_Z_VALID;
    o.usable = f & (PGXP_X_VALID | PGXP_Y_VALID | PGXP_Z_VALID);
    return o;
}

// The coordinate of one half of the result carried from operand o, when
// the operation left the half's low 11 bits (the screen coordinate) alone.
inline bool carry_half(const Operand& o, int half, u32 result, PgxpCell& t) {
    if (!(o.usable & pgxp_valid_bit(half))) return false;
    const u32 op_half = pgxp_half(o.v, half), res_half = pgxp_half(result, half);
    if (((op_half ^ res_half) & 0x7FFu) != 0) return false;
    const i32 from = half ? o.c->y : o.c->x;
    const u16 fraction = o.c->flags & pgxp_fraction_bit(half);
    if (!pgxp_coordinate_passes(from, op_half, fraction != 0)) return false;
    (half ? t.y : t.x) = (i32)((u32)from + ((res_half - op_half) << 16));
    t.flags |= pgxp_valid_bit(half) | fraction;
    return true;
}

// AND, OR, XOR, NOR and their immediate forms.
[[gnu::always_inline]] inline void track_logic(PgxpCell& out, u32 insn, u32 result, const PgxpCell* ca, u32 a, const PgxpCell* cb, u32 b) {
    Operand ops[2] = {operand(ca, a), operand(cb, b)};
    // The operand with a depth goes first.
    if ((ops[1].usable & PGXP_Z_VALID) && !(ops[0].usable & PGXP_Z_VALID)) {
        const Operand t = ops[0];
        ops[0] = ops[1];
        ops[1] = t;
    }
    PgxpCell t{0, 0, 0, 0, result, pgxp.generation};
    int from[2];
    for (int half = 0; half < 2; ++half) {
        from[half] = carry_half(ops[0], half, result, t) ? 0 : carry_half(ops[1], half, result, t) ? 1 : -1;
        if (from[half] < 0 && pgxp_half(result, half) == 0) t.flags |= pgxp_valid_bit(half);   // an exact 0
    }
    const int k = from[0];
    if (k >= 0 && k == from[1] && (ops[k].usable & PGXP_Z_VALID) && !(ops[1 - k].usable & PGXP_Z_VALID)) {
        t.z = ops[k].c->z;
        t.flags |= PGXP_Z_VALID;
    }
    // ORI into a word whose low half was 0 (lui; ori) writes x outright.
    if ((insn >> 26) == OP_ORI && (a & 0xFFFFu) == 0 && !(t.flags & PGXP_X_VALID)) {
        t.x = (i32)((insn & 0xFFFFu) << 16);
        t.flags |= PGXP_X_VALID;
    }
    out = t;
}

// The rules that hold with and without CPU mode, for the kinds above. Every
// rule reads its operands' cells before it writes `out`, which may be one
// of them.
[[gnu::always_inline]] inline void plain_alu_cell(PgxpCell& out, u32 kind, u32 insn, u32 result, u32 op1, u32 op2) {
    const u32 rs = pgxp_rs(insn), rt = pgxp_rt(insn);
    switch (kind) {
    case K_ADD:
    case K_OR:
        if (rs == 0 || rt == 0) return pgxp_cell_copy(out, pgxp.gpr[rs | rt], result);
        if (kind == K_OR) return track_logic(out, insn, result, &pgxp.gpr[rs], op1, &pgxp.gpr[rt], op2);
        break;
    case K_SUB:
        if (rt == 0) return pgxp_cell_copy(out, pgxp.gpr[rs], result);
        break;
    case K_ADDI:
        if ((insn & 0xFFFF) == 0) return pgxp_cell_copy(out, pgxp.gpr[rs], result);
        break;
    case K_LOGIC:
        return track_logic(out, insn, result, &pgxp.gpr[rs], op1, (insn >> 26) ? nullptr : &pgxp.gpr[rt], op2);
    case K_LUI:
        out = PgxpCell{0, (i32)(result & 0xFFFF0000u), 0, PGXP_X_VALID | PGXP_Y_VALID, result, pgxp.generation};
        return;
    default:
        break;
    }
    pgxp_cell_reset(out, result);
}

// MTHI/MTLO: the cell (and in CPU mode the double) follows into HI or LO.
void move_to_hilo(u32 insn, u32 value) {
    const u32 dest = (insn & 0x3F) == 0x11 ? PGXP_HI : PGXP_LO;
    const u32 rs = pgxp_rs(insn);
    if (pgxp.cpu_mode) {
        pgxp_cell_copy(pgxp.gpr[dest], pgxp.gpr[rs], value);
        pgxp_double_copy(pgxp.gpr_d[dest], pgxp.gpr_d[rs], value);
    } else {
        pgxp_cell_reset(pgxp.gpr[dest], value);
        pgxp_double_drop(pgxp.gpr_d[dest]);
    }
}

[[gnu::noinline]] void cpu_mode_alu(u32 dest, u32 kind, u32 insn, u32 result, u32 op1, u32 op2) {
    // The double reads the operands' cells: it comes before the cell lands.
    pgxp_cpu_alu_double(dest, insn, result, op1, op2);
    PgxpCell& out = pgxp.gpr[dest];
    if (!pgxp_cpu_alu_cell(out, insn, result, op1, op2)) plain_alu_cell(out, kind, insn, result, op1, op2);
}

}  // namespace

void pgxp_on_alu(CpuContext*, u32 insn, u32 result, u32 op1, u32 op2) {
    if (!pgxp_hooks_active) return;
    const u32 op = insn >> 26;
    const u32 kind = op == 0 ? k_special[insn & 0x3F] : k_primary[op];
    if (kind == K_HILO) return move_to_hilo(insn, result);
    const u32 dest = op == 0 ? pgxp_rd(insn) : pgxp_rt(insn);
    if (dest == 0) return;
    if (pgxp.cpu_mode) return cpu_mode_alu(dest, kind, insn, result, op1, op2);
    pgxp_double_drop(pgxp.gpr_d[dest]);
    // Straight into the destination: a cell assembled in memory and copied
    // on would stall on its narrow fields.
    plain_alu_cell(pgxp.gpr[dest], kind, insn, result, op1, op2);
}

void pgxp_on_muldiv(CpuContext*, u32 insn, u32 hi, u32 lo, u32 rs_value, u32 rt_value) {
    if (!pgxp_hooks_active) return;
    pgxp_cell_reset(pgxp.gpr[PGXP_HI], hi);
    pgxp_cell_reset(pgxp.gpr[PGXP_LO], lo);
    pgxp_double_drop(pgxp.gpr_d[PGXP_HI]);
    pgxp_double_drop(pgxp.gpr_d[PGXP_LO]);
    if (pgxp.cpu_mode) pgxp_cpu_muldiv(insn, lo, rs_value, rt_value);
}
