// GTE register moves (MFC2, CFC2, MTC2, CTC2 and the register side of LWC2
// and SWC2) and the canonical stored form of the register file.
//
// Every register is kept so that a plain 32-bit read of its word gives what
// MFC2/CFC2 return for it: 16-bit registers sign- or zero-extended, SXYP
// equal to SXY2, IRGB and ORGB both the packing of IR1-IR3, LZCR the count
// for LZCS. The writes below keep that form; reads still apply it, so a word
// stored directly by other code cannot show through in another shape.
#include <cstring>

#include "core/abi/cpu_context.h"
#include "devices/gte.h"
#include "devices/gte_regs.h"
#include "devices/pgxp.h"
#include "devices/pgxp_geometry.h"

namespace {

void set_irgb_orgb(u32* d) {
    d[GTE_IRGB] = d[GTE_ORGB] = gte_pack_orgb(gte_lo16(d[GTE_IR1]), gte_lo16(d[GTE_IR2]), gte_lo16(d[GTE_IR3]));
}

// Puts every register in its stored form.
void gte_normalise(CpuContext* ctx) {
    u32* d = ctx->gte_data;
    u32* c = ctx->gte_ctrl;
    d[GTE_VZ0] = gte_sext16(d[GTE_VZ0]);
    d[GTE_VZ1] = gte_sext16(d[GTE_VZ1]);
    d[GTE_VZ2] = gte_sext16(d[GTE_VZ2]);
    d[GTE_OTZ] = gte_zext16(d[GTE_OTZ]);
    for (u32 r = GTE_IR0; r <= GTE_IR3; ++r) d[r] = gte_sext16(d[r]);
    d[GTE_SXYP] = d[GTE_SXY2];
    for (u32 r = GTE_SZ0; r <= GTE_SZ3; ++r) d[r] = gte_zext16(d[r]);
    set_irgb_orgb(d);
    d[GTE_LZCR] = gte_count_leading(d[GTE_LZCS]);
    for (u32 r = 0; r < 32; ++r)
        if (GTE_CTRL_16BIT_MASK >> r & 1) c[r] = gte_sext16(c[r]);
    c[GTE_FLAG] = gte_flag_with_summary(c[GTE_FLAG]);
}

void note_sxy_write(u32 reg, u32 value) {
    if (!pgxp_in_native_run()) pgxp_on_sxy_write(reg, value);
}

}  // namespace

u32 gte_read_data_register(CpuContext* ctx, u32 reg) {
    reg &= 0xFF;
    if (reg >= 32) return 0;
    const u32* d = ctx->gte_data;
    switch (reg) {
    case GTE_VZ0: case GTE_VZ1: case GTE_VZ2:
    case GTE_IR0: case GTE_IR1: case GTE_IR2: case GTE_IR3:
        return gte_sext16(d[reg]);
    case GTE_OTZ: case GTE_SZ0: case GTE_SZ1: case GTE_SZ2: case GTE_SZ3:
        return gte_zext16(d[reg]);
    case GTE_SXYP:
        return d[GTE_SXY2];
    case GTE_IRGB: case GTE_ORGB:
        return gte_pack_orgb(gte_lo16(d[GTE_IR1]), gte_lo16(d[GTE_IR2]), gte_lo16(d[GTE_IR3]));
    case GTE_LZCR:
        return gte_count_leading(d[GTE_LZCS]);
    default:
        return d[reg];
    }
}

u32 gte_read_control_register(CpuContext* ctx, u32 reg) {
    if (reg > 31) return 0;
    u32 v = ctx->gte_ctrl[reg];
    if (GTE_CTRL_16BIT_MASK >> reg & 1) return gte_sext16(v);
    if (reg == GTE_FLAG) return gte_flag_with_summary(v);
    return v;
}

void gte_write_data_register(CpuContext* ctx, u32 reg, u32 value) {
    if (reg >= 32) return;
    u32* d = ctx->gte_data;
    switch (reg) {
    case GTE_VZ0: case GTE_VZ1: case GTE_VZ2: case GTE_IR0:
        d[reg] = gte_sext16(value);
        break;
    case GTE_IR1: case GTE_IR2: case GTE_IR3:
        d[reg] = gte_sext16(value);
        set_irgb_orgb(d);
        break;
    case GTE_OTZ: case GTE_SZ0: case GTE_SZ1: case GTE_SZ2: case GTE_SZ3:
        d[reg] = gte_zext16(value);
        break;
    case GTE_SXY0: case GTE_SXY1:
        d[reg] = value;
        note_sxy_write(reg, value);
        break;
    case GTE_SXY2:
        d[GTE_SXY2] = d[GTE_SXYP] = value;
        note_sxy_write(reg, value);
        break;
    case GTE_SXYP:   // push onto the screen-XY FIFO
        d[GTE_SXY0] = d[GTE_SXY1];
        d[GTE_SXY1] = d[GTE_SXY2];
        d[GTE_SXY2] = d[GTE_SXYP] = value;
        note_sxy_write(reg, value);
        break;
    case GTE_IRGB:   // 5:5:5 colour into IR1-IR3 as 1.3.12-style intensities
        d[GTE_IR1] = (value & 0x1F) << 7;
        d[GTE_IR2] = ((value >> 5) & 0x1F) << 7;
        d[GTE_IR3] = ((value >> 10) & 0x1F) << 7;
        d[GTE_IRGB] = d[GTE_ORGB] = value & 0x7FFF;
        break;
    case GTE_ORGB:   // read-only: the value is dropped, the packing recomputed
        set_irgb_orgb(d);
        break;
    case GTE_LZCS:
        d[GTE_LZCS] = value;
        d[GTE_LZCR] = gte_count_leading(value);
        break;
    case GTE_LZCR:   // read-only: recomputed from LZCS
        d[GTE_LZCR] = gte_count_leading(d[GTE_LZCS]);
        break;
    default:
        d[reg] = value;
        break;
    }
}

void gte_write_control_register(CpuContext* ctx, u32 reg, u32 value) {
    if (reg > 31) return;
    if (GTE_CTRL_16BIT_MASK >> reg & 1) ctx->gte_ctrl[reg] = gte_sext16(value);
    else if (reg == GTE_FLAG) ctx->gte_ctrl[reg] = gte_flag_with_summary(value);
    else ctx->gte_ctrl[reg] = value;
}

void gte_reset(CpuContext* ctx) {
    std::memset(ctx->gte_data, 0, sizeof ctx->gte_data);
    std::memset(ctx->gte_ctrl, 0, sizeof ctx->gte_ctrl);
    gte_normalise(ctx);
}

void gte_resync_after_state_load(CpuContext* ctx) {
    gte_normalise(ctx);
    pgxp_new_generation();
    pgxp_new_geometry_generation();
}
