// Precision tracking of the GTE's registers: moves between general
// registers, memory and GTE registers (MFC2, CFC2, MTC2, CTC2, LWC2,
// SWC2), the screen-XY FIFO as the GTE writes and pushes it, and the
// doubles its commands leave behind.
#include "devices/gte_regs.h"
#include "devices/pgxp_shadow.h"

namespace {

constexpr u32 OP_COP2 = 0x12, OP_LWC2 = 0x32, OP_SWC2 = 0x3A;
constexpr u32 RS_MFC2 = 0, RS_CFC2 = 2, RS_MTC2 = 4, RS_CTC2 = 6;

// SXY2 and SXYP are one register: their cells stay equal.
void sync_sxy(u32 written) {
    if (written == GTE_SXYP) pgxp.gte_data[GTE_SXY2] = pgxp.gte_data[GTE_SXYP];
    else if (written == GTE_SXY2) pgxp.gte_data[GTE_SXYP] = pgxp.gte_data[GTE_SXY2];
}

void push_sxy(const PgxpCell& newest) {
    PgxpCell* d = pgxp.gte_data;
    d[GTE_SXY0] = d[GTE_SXY1];
    d[GTE_SXY1] = d[GTE_SXY2];
    d[GTE_SXY2] = newest;
    d[GTE_SXYP] = newest;
}

void move_to_gte_data(u32 reg, u32 rt, u32 value) {
    pgxp_cell_copy(pgxp.gte_data[reg], pgxp.gpr[rt], value);
    PgxpDouble& d = pgxp.data_d[reg];
    // IR0-IR3 feed MVMVA and the colour commands with their exact values.
    if (pgxp.cpu_mode && reg >= GTE_IR0 && reg <= GTE_IR3 && value + 0x8000u <= 0xFFFFu)
        pgxp_double_copy(d, pgxp.gpr_d[rt], value);
    else
        pgxp_double_drop(d);
    sync_sxy(reg);
}

// MFC2 and (CPU mode) CFC2 into rt.
void move_from_gte(u32 rt, const PgxpCell& c, const PgxpDouble& d, u32 value) {
    pgxp_cell_copy(pgxp.gpr[rt], c, value);
    if (pgxp.cpu_mode) pgxp_double_copy(pgxp.gpr_d[rt], d, value);
    else pgxp_double_drop(pgxp.gpr_d[rt]);
}

}  // namespace

void pgxp_on_cop2_move(CpuContext*, u32 insn, u32 value, u32 address) {
    if (!pgxp_hooks_active) return;
    const u32 op = insn >> 26, rt = pgxp_rt(insn), rd = pgxp_rd(insn);
    if (op == OP_LWC2) {
        const PgxpCell* m = pgxp_cell_at(address);
        if (m) pgxp_cell_copy(pgxp.gte_data[rt], *m, value);
        else pgxp_cell_reset(pgxp.gte_data[rt], value);
        pgxp_double_drop(pgxp.data_d[rt]);
        sync_sxy(rt);
        return;
    }
    if (op == OP_SWC2) {
        if (PgxpCell* m = pgxp_cell_at(address)) pgxp_cell_copy(*m, pgxp.gte_data[rt], value);
        return;
    }
    if (op != OP_COP2) return;
    switch (pgxp_rs(insn)) {
    case RS_MFC2:
        if (rt != 0) move_from_gte(rt, pgxp.gte_data[rd], pgxp.data_d[rd], value);
        break;
    case RS_CFC2:
        if (rt == 0) break;
        if (pgxp.cpu_mode) {
            move_from_gte(rt, pgxp.gte_ctrl[rd], pgxp.ctrl_d[rd], value);
        } else {
            pgxp_cell_reset(pgxp.gpr[rt], value);
            pgxp_double_drop(pgxp.gpr_d[rt]);
        }
        break;
    case RS_MTC2:
        move_to_gte_data(rd, rt, value);
        break;
    case RS_CTC2:
        if (pgxp.cpu_mode) {
            pgxp_cell_copy(pgxp.gte_ctrl[rd], pgxp.gpr[rt], value);
            pgxp_double_copy(pgxp.ctrl_d[rd], pgxp.gpr_d[rt], value);
        } else {
            pgxp_cell_reset(pgxp.gte_ctrl[rd], value);
            pgxp_double_drop(pgxp.ctrl_d[rd]);
        }
        break;
    default:
        break;
    }
}

void pgxp_store_sxy(u32 address, u32 reg) {
    if (!pgxp_hooks_active || pgxp.native_run || reg < GTE_SXY0 || reg > GTE_SXYP) return;
    if (PgxpCell* m = pgxp_cell_at(address)) *m = pgxp.gte_data[reg];
}

void pgxp_on_sxy_write(u32 reg, u32 value) {
    if (!pgxp_hooks_active) return;
    PgxpCell fresh;
    pgxp_cell_reset(fresh, value);
    switch (reg) {
    case GTE_SXY0: case GTE_SXY1: pgxp.gte_data[reg] = fresh; break;
    case GTE_SXY2: pgxp.gte_data[GTE_SXY2] = pgxp.gte_data[GTE_SXYP] = fresh; break;
    case GTE_SXYP: push_sxy(fresh); break;
    default: break;
    }
}

void pgxp_record_sxy(i32 x, i32 y, u32 z, u32 sxy) {
    if (!pgxp_hooks_active) return;
    push_sxy(PgxpCell{x, y, (s16)(u16)z, (u16)(z ? PGXP_X_VALID | PGXP_Y_VALID | PGXP_Z_VALID : PGXP_X_VALID | PGXP_Y_VALID),
                      sxy, pgxp.generation});
}

void pgxp_note_gte_command(u32 function) {
    if (!pgxp_hooks_active) return;
    pgxp_double_drop(pgxp.data_d[GTE_MAC0]);
    // NCLIP, MVMVA and the averages leave IR0-IR3 and MAC1-MAC3 alone (or,
    // for MVMVA, set their doubles themselves).
    if (function == 0x06 || function == 0x12 || function == 0x2D || function == 0x2E) return;
    for (u32 r = GTE_IR0; r <= GTE_IR3; ++r) pgxp_double_drop(pgxp.data_d[r]);
    for (u32 r = GTE_MAC1; r <= GTE_MAC3; ++r) pgxp_double_drop(pgxp.data_d[r]);
}
