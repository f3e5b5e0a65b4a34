// Precision tracking of loads and stores: memory cells into registers and
// back. A whole-word access copies the cell; halfword accesses carry one
// coordinate; a byte store keeps the cell but drops the half it touched.
#include <cmath>

#include "devices/pgxp_shadow.h"

namespace {

constexpr u32 OP_LH = 0x21, OP_LWL = 0x22, OP_LW = 0x23, OP_LHU = 0x25, OP_LWR = 0x26;
constexpr u32 OP_SB = 0x28, OP_SH = 0x29, OP_SWL = 0x2A, OP_SW = 0x2B, OP_SWR = 0x2E;

// LW, or an LWL/LWR (SWL/SWR) whose address makes it move the whole word.
inline bool whole_word(u32 op, u32 address, u32 op_w, u32 op_left, u32 op_right) {
    return op == op_w || (op == op_left && (address & 3) == 3) || (op == op_right && (address & 3) == 0);
}

// The flags a store into one half of a word takes away.
inline u16 half_flags(int half) {
    return half ? (u16)(PGXP_Y_VALID | PGXP_Z_VALID | PGXP_SAME_VALUE | PGXP_Y_FRACTIONAL)
                : (u16)(PGXP_X_VALID | PGXP_Z_VALID | PGXP_SAME_VALUE | PGXP_X_FRACTIONAL);
}

// LH/LHU: y is the loaded word's high half as an integer; x comes from the
// memory cell when the loaded half still holds the recorded coordinate.
void load_half(PgxpCell& r, const PgxpCell* m, u32 address, u32 value) {
    PgxpCell t{0, (i32)(value & 0xFFFF0000u), 0, PGXP_Y_VALID, value, pgxp.generation};
    const int half = (address & 2) ? 1 : 0;
    if (m && pgxp_current(*m) && (m->flags & pgxp_valid_bit(half)) && pgxp_half(m->value, half) == (value & 0xFFFFu)) {
        t.x = half ? m->y : m->x;
        t.flags = PGXP_X_VALID | PGXP_Y_VALID | ((m->flags & pgxp_fraction_bit(half)) ? PGXP_X_FRACTIONAL : 0);
    }
    r = t;
}

// CPU mode: a whole-word store of a halfword-sized number whose double is
// close to it records the double as x.
void store_double(PgxpCell& m, u32 rt, u32 value) {
    const PgxpDouble& d = pgxp.gpr_d[rt];
    if (!pgxp_double_current(d, value) || value + 0x8000u > 0xFFFFu) return;
    const double integer = (double)(i32)value;
    if (!(d.v > integer - 1.0 && d.v < integer + 2.0)) return;
    const double whole = std::floor(d.v);
    m = PgxpCell{(i32)std::floor(d.v * 65536.0), (i32)(value & 0xFFFF0000u), 0,
                 (u16)(PGXP_X_VALID | PGXP_Y_VALID | (whole != integer ? PGXP_X_FRACTIONAL : 0)), value,
                 pgxp.generation};
}

// SH: the half is replaced; its coordinate comes from rt's double (CPU
// mode) or from rt's cell when that carries the same halfword.
void store_half(PgxpCell& m, u32 rt, u32 address, u32 value) {
    const int half = (address & 2) ? 1 : 0;
    const u32 h = value & 0xFFFFu;
    if (!pgxp_current(m)) pgxp_cell_reset(m, h << (16 * half));
    m.value = half ? (m.value & 0xFFFFu) | (h << 16) : (m.value & 0xFFFF0000u) | h;
    m.z = 0;
    m.flags &= (u16)~half_flags(half);
    i32& coord = half ? m.y : m.x;
    const i32 integer = (s16)(u16)h;
    const PgxpDouble& d = pgxp.gpr_d[rt];
    if (pgxp.cpu_mode && rt != 0 && pgxp_double_current(d, value) && d.v > integer - 1.0 && d.v < integer + 2.0) {
        coord = (i32)std::floor(d.v * 65536.0);
        m.flags |= pgxp_valid_bit(half);
        if (std::floor(d.v) != (double)integer) m.flags |= pgxp_fraction_bit(half);
        return;
    }
    const PgxpCell& r = pgxp.gpr[rt];
    if (rt != 0 && pgxp_current(r) && (r.flags & PGXP_X_VALID) && (r.value & 0xFFFFu) == h) {
        coord = r.x;
        m.flags |= pgxp_valid_bit(half);
        if (r.flags & PGXP_X_FRACTIONAL) m.flags |= pgxp_fraction_bit(half);
    }
}

}  // namespace

void pgxp_on_load(CpuContext*, u32 insn, u32 address, u32 value) {
    if (!pgxp_hooks_active) return;
    const u32 rt = pgxp_rt(insn);
    if (rt == 0) return;
    pgxp_double_drop(pgxp.gpr_d[rt]);
    PgxpCell& r = pgxp.gpr[rt];
    const u32 op = insn >> 26;
    if (whole_word(op, address, OP_LW, OP_LWL, OP_LWR)) {
        PgxpCell* m = pgxp_cell_at(address);
        if (m && pgxp_current(*m)) {
            // Reconciled in registers: the memory cell learns what the word
            // holds, and rt gets the same cell.
            PgxpCell t = *m;
            pgxp_cell_reconcile(t, value);
            *m = t;
            r = t;
        } else {
            pgxp_cell_reset(r, value);
        }
    } else if (op == OP_LH || op == OP_LHU) {
        load_half(r, pgxp_cell_at(address), address, value);
    } else {
        pgxp_cell_reset(r, value);
    }
}

void pgxp_on_store(CpuContext*, u32 insn, u32 address, u32 value) {
    if (!pgxp_hooks_active) return;
    PgxpCell* m = pgxp_cell_at(address);
    if (!m) return;
    const u32 op = insn >> 26, rt = pgxp_rt(insn);
    if (whole_word(op, address, OP_SW, OP_SWL, OP_SWR)) {
        PgxpCell& r = pgxp.gpr[rt];
        if (rt != 0 && pgxp_current(r)) {
            PgxpCell t = r;
            pgxp_cell_reconcile(t, value);
            r = t;
            *m = t;
        } else {
            pgxp_cell_reset(*m, value);
        }
        if (pgxp.cpu_mode && rt != 0) store_double(*m, rt, value);
    } else if (op == OP_SB) {
        if (!pgxp_current(*m)) return;
        const u32 shift = (address & 3) * 8;
        m->value = (m->value & ~(0xFFu << shift)) | ((value & 0xFFu) << shift);
        m->z = 0;
        m->flags &= (u16)~half_flags(shift >= 16 ? 1 : 0);
    } else if (op == OP_SH) {
        store_half(*m, rt, address, value);
    } else {
        m->generation = 0;   // a partial SWL/SWR: the word is part old, part new
    }
}
