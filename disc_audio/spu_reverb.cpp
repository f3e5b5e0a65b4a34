// SPU reverb: the console's network of reflections, combs and two all-pass
// stages over a work area from mBASE x 8 to the end of sound RAM. The mixer
// runs one step every second output sample.
//
// Every register offset is relative to the moving buffer address and folds
// into the work area (a signed modulo), so even an 8-byte work area
// (mBASE 0xFFFF) is addressed consistently.
#include "disc_audio/spu_internal.h"

namespace {

struct Area {
    u32 base, size, rel;   // work-area start, length, buffer address - base
};

Area s_area;
bool s_write;

s32 sat(s32 v) { return spu_clamp16(v); }
s32 reg(u32 index) { return (s16)g_spu.regs[index]; }
u32 offset(u32 index) { return (u32)g_spu.regs[index] * 8; }
s32 mul(s32 a, s32 b) { return (a * b) >> 15; }

// base + ((x) mod size) for x = offset + delta + rel, the modulo giving
// 0..size-1 also for negative x. Usually one correction step suffices.
u32 fold(s32 x) {
    const s32 size = (s32)s_area.size;
    if (x >= size) x -= size;
    else if (x < 0) x += size;
    if ((u32)x >= (u32)size) {
        x %= size;
        if (x < 0) x += size;
    }
    return (s_area.base + (u32)x) & ~1u;
}

u32 at(u32 index, s32 delta) { return fold((s32)offset(index) + delta + (s32)s_area.rel); }

s32 load(u32 address) {
    spu_irq_test(address, 2);
    return spu_ram16(address);
}

void store(u32 address, s32 value) {
    if (!s_write) return;
    spu_irq_test(address, 2);
    spu_ram_put16(address, (u16)value);
}

// One reflection: [dst] = [dst - 2] + vIIR x (in + vWALL x [src] - [dst - 2]).
// With writing off the source is not read (only its IRQ test runs) and the
// result is not stored.
void reflect(u32 dst, u32 src, s32 in) {
    const u32 prev_at = at(dst, -2), src_at = at(src, 0);
    const s32 prev = load(prev_at);
    if (!s_write) {
        spu_irq_test(src_at, 2);
        return;
    }
    const s32 wall = mul(reg(REG_vWALL), load(src_at));
    const s32 v = sat(prev + (s32)(((s64)reg(REG_vIIR) * (in + wall - prev)) >> 15));
    store(at(dst, 0), v);
}

s32 combs(u32 c1, u32 c2, u32 c3, u32 c4) {
    return mul(reg(REG_vCOMB1), load(at(c1, 0))) + mul(reg(REG_vCOMB2), load(at(c2, 0))) +
           mul(reg(REG_vCOMB3), load(at(c3, 0))) + mul(reg(REG_vCOMB4), load(at(c4, 0)));
}

// The first half of an all-pass stage for one side: subtract the delayed
// value, store, and re-read the delayed value (after the store, so a zero
// delay reads back what was just written). Returns the stored value.
s32 all_pass(u32 pos, u32 delay_reg, s32 coef, s32 in, s32* delayed) {
    const s32 delay = -(s32)offset(delay_reg);
    const s32 out = sat(in - mul(coef, load(at(pos, delay))));
    store(at(pos, 0), out);
    *delayed = load(at(pos, delay));
    return out;
}

}  // namespace

u32 spu_reverb_address(u16 off, s32 delta) {
    const u32 base = (u32)g_spu.regs[REG_REVERB_BASE] * 8;
    s_area = Area{base, SPU_RAM_BYTES - base, g_spu.reverb_address - base};
    return fold((s32)off * 8 + delta + (s32)s_area.rel);
}

void spu_reverb_step(s32 in_l, s32 in_r, bool write_enable) {
    const u32 base = (u32)g_spu.regs[REG_REVERB_BASE] * 8;
    s_area = Area{base, SPU_RAM_BYTES - base, g_spu.reverb_address - base};
    s_write = write_enable;

    const s32 lin = mul(reg(REG_vLIN), in_l), rin = mul(reg(REG_vRIN), in_r);
    reflect(REG_mLSAME, REG_dLSAME, lin);
    reflect(REG_mRSAME, REG_dRSAME, rin);
    reflect(REG_mLDIFF, REG_dRDIFF, lin);
    reflect(REG_mRDIFF, REG_dLDIFF, rin);

    s32 lout = combs(REG_mLCOMB1, REG_mLCOMB2, REG_mLCOMB3, REG_mLCOMB4);
    s32 rout = combs(REG_mRCOMB1, REG_mRCOMB2, REG_mRCOMB3, REG_mRCOMB4);

    const s32 apf1 = reg(REG_vAPF1), apf2 = reg(REG_vAPF2);
    s32 dl, dr;
    lout = all_pass(REG_mLAPF1, REG_dAPF1, apf1, lout, &dl);
    rout = all_pass(REG_mRAPF1, REG_dAPF1, apf1, rout, &dr);
    lout = mul(lout, apf1) + dl;
    rout = mul(rout, apf1) + dr;

    lout = all_pass(REG_mLAPF2, REG_dAPF2, apf2, lout, &dl);
    rout = all_pass(REG_mRAPF2, REG_dAPF2, apf2, rout, &dr);
    lout = sat(dl + mul(apf2, lout));
    rout = sat(dr + mul(apf2, rout));

    g_spu.reverb_out_l = mul(lout, reg(REG_REVERB_OUT_L));
    g_spu.reverb_out_r = mul(rout, reg(REG_REVERB_OUT_R));

    const u32 next = (g_spu.reverb_address + 2) & 0x7FFFE;
    g_spu.reverb_address = next < base ? base : next;
}
