// devices/pgxp_shadow.h: the shadows and the cell rules shared by the
// precision-tracking files. Other modules use devices/pgxp.h.
#pragma once
#include "core/abi/cpu_context.h"
#include "devices/pgxp.h"
#include "devices/pgxp_geometry.h"

constexpr u32 PGXP_HI = 32, PGXP_LO = 33, PGXP_GPR_CELLS = 34;
constexpr u32 PGXP_RAM_CELLS = 0x200000, PGXP_HIGH_CELLS = 0x200000, PGXP_EXP_CELLS = 0x40000;
constexpr u32 PGXP_MEMORY_CELLS = PGXP_RAM_CELLS + PGXP_HIGH_CELLS + PGXP_EXP_CELLS;
static_assert(sizeof(PgxpCell) == 20);

struct PgxpTracker {
    u32 generation = 1;
    u32 suspend = 0;            // open native runs
    bool enabled = false;
    bool deferred_bump = false; // a new generation asked for while suspended
    bool native_run = false;
    bool cpu_mode = false;
    bool native_wide = false;
    PgxpCell* memory = nullptr; // RAM by word (mirrors share), 8 MiB arena, 1 MiB arena
    PgxpCell gpr[PGXP_GPR_CELLS];
    PgxpCell gte_data[32];
    PgxpCell gte_ctrl[32];
    PgxpCell scratchpad[256];
    PgxpDouble gpr_d[PGXP_GPR_CELLS];
    PgxpDouble data_d[32];
    PgxpDouble ctrl_d[32];
};
extern PgxpTracker pgxp;

inline u32 pgxp_rs(u32 insn) { return (insn >> 21) & 31; }
inline u32 pgxp_rt(u32 insn) { return (insn >> 16) & 31; }
inline u32 pgxp_rd(u32 insn) { return (insn >> 11) & 31; }
inline u16 pgxp_valid_bit(int half) { return half ? PGXP_Y_VALID : PGXP_X_VALID; }
inline u16 pgxp_fraction_bit(int half) { return half ? PGXP_Y_FRACTIONAL : PGXP_X_FRACTIONAL; }
inline u32 pgxp_half(u32 word, int half) { return half ? word >> 16 : word & 0xFFFFu; }

inline bool pgxp_current(const PgxpCell& c) { return c.generation == pgxp.generation; }

inline void pgxp_cell_reset(PgxpCell& c, u32 value) { c = PgxpCell{0, 0, 0, 0, value, pgxp.generation}; }

// The cell now describes `value`: a half that changed loses its coordinate
// (and the depth, which belongs to both).
inline void pgxp_cell_reconcile(PgxpCell& c, u32 value) {
    const u32 diff = c.value ^ value;
    if (diff) c.flags &= (u16)~PGXP_SAME_VALUE;
    if ((diff & 0xFFFFu) && (c.flags & PGXP_X_VALID))
        c.flags &= (u16)~(PGXP_X_VALID | PGXP_Z_VALID | PGXP_X_FRACTIONAL);
    if ((diff >> 16) && (c.flags & PGXP_Y_VALID))
        c.flags &= (u16)~(PGXP_Y_VALID | PGXP_Z_VALID | PGXP_Y_FRACTIONAL);
    c.value = value;
}

// dst = src reconciled with value when src is current, else reset.
inline void pgxp_cell_copy(PgxpCell& dst, const PgxpCell& src, u32 value) {
    if (pgxp_current(src)) {
        PgxpCell t = src;
        pgxp_cell_reconcile(t, value);
        dst = t;
    } else {
        pgxp_cell_reset(dst, value);
    }
}

// A coordinate of a current cell is valid for `word`: its valid bit is set
// and it lies on the word's half (its integer part exactly, or within
// (-1, 2) of it when fractional).
inline bool pgxp_coord_valid(const PgxpCell& c, int half, u32 word) {
    if (!(c.flags & pgxp_valid_bit(half))) return false;
    const i32 coord = half ? c.y : c.x;
    const i32 integer = (s16)(u16)pgxp_half(word, half);
    if (c.flags & pgxp_fraction_bit(half)) {
        const s64 d = (s64)coord - ((s64)integer << 16);
        return d > -0x10000 && d < 0x20000;
    }
    return (coord >> 16) == integer;
}

// The per-coordinate consistency rule: a fractional coordinate within
// (-1, 2) of its integer; else its integer part exactly, or, with precise
// projection and an 11-bit value away from the saturation edges, within
// -4..+5 pixels. The switch is asked only when the exact test fails.
inline bool pgxp_coordinate_passes(i32 precise, u32 half, bool fractional) {
    const s32 integer = (s16)(u16)half;
    const s64 d = (s64)precise - ((s64)integer << 16);
    if (fractional) return d >= -0xFFFF && d <= 0x1FFFF;
    if ((precise >> 16) == integer) return true;
    const u32 sign = (half >> 15) & 1;
    if (integer <= -1024 || integer >= 1023 || ((half >> 11) & 1) != sign || ((half >> 12) & 1) != sign) return false;
    return d >= -0x3FFFF && d <= 0x4FFFF && pgxp_precise_projection_enabled();
}

inline bool pgxp_double_current(const PgxpDouble& d, u32 value) {
    return d.generation == pgxp.generation && d.value == value;
}
inline void pgxp_double_set(PgxpDouble& d, double v, u32 value) { d = PgxpDouble{v, value, pgxp.generation}; }
inline void pgxp_double_drop(PgxpDouble& d) { d.generation = 0; }
// dst = src when src is current for value, else dropped.
inline void pgxp_double_copy(PgxpDouble& dst, const PgxpDouble& src, u32 value) {
    if (pgxp_double_current(src, value)) dst = src;
    else pgxp_double_drop(dst);
}

// The precise value of a word from its double, or from its cell's x for a
// number that x can describe (a sign-extended halfword, or its unsigned
// reading 0x8000-0xFFFF).
inline bool pgxp_precise_value(const PgxpDouble& d, const PgxpCell& c, u32 value, double* out) {
    if (pgxp_double_current(d, value)) {
        *out = d.v;
        return true;
    }
    const bool low_unsigned = value - 0x8000u <= 0x7FFFu;
    if (!low_unsigned && value + 0x8000u > 0xFFFFu) return false;
    if (!pgxp_current(c) || !pgxp_coord_valid(c, 0, value)) return false;
    *out = c.x / 65536.0 + (low_unsigned ? 65536.0 : 0.0);
    return true;
}

// The memory cell of a guest address, or null.
inline PgxpCell* pgxp_cell_at(u32 address) {
    const u32 p = address & 0x1FFFFFFFu;
    PgxpCell* m = pgxp.memory;
    if (p < 0x800000u) return m ? m + ((p & ram_mask) >> 2) : nullptr;
    if (p < 0x1000000u) return m ? m + PGXP_RAM_CELLS + ((p - 0x800000u) >> 2) : nullptr;
    if (p - 0x1F000000u < 0x100000u) return m ? m + PGXP_RAM_CELLS + PGXP_HIGH_CELLS + ((p - 0x1F000000u) >> 2) : nullptr;
    if ((address & 0x1FFFFC00u) == 0x1F800000u) return &pgxp.scratchpad[(address >> 2) & 0xFF];
    return nullptr;
}

// The CPU-mode parts of the ALU and multiply/divide hooks (pgxp_cpu_mode.cpp).
// True when the CPU-mode rules decided the destination cell.
bool pgxp_cpu_alu_cell(PgxpCell& out, u32 insn, u32 result, u32 op1, u32 op2);
void pgxp_cpu_alu_double(u32 dest, u32 insn, u32 result, u32 op1, u32 op2);
void pgxp_cpu_muldiv(u32 insn, u32 lo, u32 rs_value, u32 rt_value);
