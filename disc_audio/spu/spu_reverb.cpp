// SPU reverb: the console's network of reflections, combs and two all-pass
// stages over a work area from mBASE x 8 to the end of sound RAM. The mixer
// runs one step every second output sample.
//
// Every sample the network touches sits at a register offset (plus a small
// delta) from the moving buffer address, folded into the work area by a
// signed modulo, so even an 8-byte work area (mBASE 0xFFFF) is addressed
// consistently. The folded offsets change only with the registers, so they
// are kept and recomputed when mBASE or a reverb register changes.
#include "disc_audio/spu/spu_internal.h"

namespace {

// The samples one step reads or writes, in network order.
enum Tap : u32 {
    L_SAME_PREV, L_SAME_SRC, L_SAME, R_SAME_PREV, R_SAME_SRC, R_SAME,
    L_DIFF_PREV, L_DIFF_SRC, L_DIFF, R_DIFF_PREV, R_DIFF_SRC, R_DIFF,
    L_COMB1, L_COMB2, L_COMB3, L_COMB4, R_COMB1, R_COMB2, R_COMB3, R_COMB4,
    L_APF1_DELAYED, L_APF1, R_APF1_DELAYED, R_APF1,
    L_APF2_DELAYED, L_APF2, R_APF2_DELAYED, R_APF2,
    TAP_COUNT
};

// A tap: the register holding its offset, and its extra delta: none, the
// sample before (-2 bytes), or back by a delay register (x 8 bytes).
constexpr u32 DELTA_NONE = 0, DELTA_PREV = 1;
struct TapDef {
    u32 offset_reg, delta;   // delta: DELTA_NONE, DELTA_PREV or a delay register
};
constexpr TapDef k_taps[TAP_COUNT] = {
    {REG_mLSAME, DELTA_PREV}, {REG_dLSAME, DELTA_NONE}, {REG_mLSAME, DELTA_NONE},
    {REG_mRSAME, DELTA_PREV}, {REG_dRSAME, DELTA_NONE}, {REG_mRSAME, DELTA_NONE},
    {REG_mLDIFF, DELTA_PREV}, {REG_dRDIFF, DELTA_NONE}, {REG_mLDIFF, DELTA_NONE},
    {REG_mRDIFF, DELTA_PREV}, {REG_dLDIFF, DELTA_NONE}, {REG_mRDIFF, DELTA_NONE},
    {REG_mLCOMB1, DELTA_NONE}, {REG_mLCOMB2, DELTA_NONE}, {REG_mLCOMB3, DELTA_NONE}, {REG_mLCOMB4, DELTA_NONE},
    {REG_mRCOMB1, DELTA_NONE}, {REG_mRCOMB2, DELTA_NONE}, {REG_mRCOMB3, DELTA_NONE}, {REG_mRCOMB4, DELTA_NONE},
    {REG_mLAPF1, REG_dAPF1}, {REG_mLAPF1, DELTA_NONE}, {REG_mRAPF1, REG_dAPF1}, {REG_mRAPF1, DELTA_NONE},
    {REG_mLAPF2, REG_dAPF2}, {REG_mLAPF2, DELTA_NONE}, {REG_mRAPF2, REG_dAPF2}, {REG_mRAPF2, DELTA_NONE},
};

constexpr u32 LAYOUT_REGS = 1 + 32;   // mBASE and 0x1F801DC0-0x1F801DFF

// The folded offsets for a buffer address at the work-area start.
struct Layout {
    bool valid;
    u16 regs[LAYOUT_REGS];
    u32 base, size;
    u32 off[TAP_COUNT];   // 0..size-1
};
Layout s_layout;

// x mod size in 0..size-1, also for negative x.
u32 fold(s64 x, u32 size) {
    const s64 m = x % (s64)size;
    return (u32)(m < 0 ? m + size : m);
}

void refresh_layout(void) {
    u16 now[LAYOUT_REGS];
    now[0] = g_spu.regs[REG_REVERB_BASE];
    std::memcpy(now + 1, &g_spu.regs[REG_dAPF1], 32 * sizeof(u16));
    u32 changed = !s_layout.valid;
    for (u32 i = 0; i < LAYOUT_REGS; ++i) changed |= now[i] ^ s_layout.regs[i];
    if (!changed) return;
    std::memcpy(s_layout.regs, now, sizeof now);
    s_layout.base = (u32)now[0] * 8;
    s_layout.size = SPU_RAM_BYTES - s_layout.base;
    for (u32 k = 0; k < TAP_COUNT; ++k) {
        const TapDef& t = k_taps[k];
        s64 x = (s64)g_spu.regs[t.offset_reg] * 8;
        if (t.delta == DELTA_PREV) x -= 2;
        else if (t.delta != DELTA_NONE) x -= (s64)g_spu.regs[t.delta] * 8;
        s_layout.off[k] = fold(x, s_layout.size);
    }
    s_layout.valid = true;
}

s32 sat(s32 v) { return spu_clamp16(v); }
s32 mul(s32 a, s32 b) { return (a * b) >> 15; }

// One step's view: where each tap lies now and the coefficients. IRQ: the
// IRQ test can fire (its address lies in the work area; irq_armed turns
// false once it has). WRITE: reverb writes are on.
template <bool IRQ, bool WRITE>
struct Net {
    static constexpr bool write = WRITE;
    u32 addr[TAP_COUNT];   // at the buffer address `locate` saw
    u32 moved;             // bytes the buffer address has moved since
    bool irq_armed;
    s32 viir, vwall, vcomb[4], vapf1, vapf2, vlin, vrin;

    void irq(u32 address) {
        if (!IRQ || !irq_armed) return;
        spu_irq_match(address, 2);
        irq_armed = !g_spu.irq_flag;
    }
    u32 at(Tap t) const { return addr[t] + moved; }
    s32 load(Tap t) {
        irq(at(t));
        return spu_ram16(at(t));
    }
    void store(Tap t, s32 value) {
        if (!write) return;
        irq(at(t));
        spu_ram_put16(at(t), (u16)value);
    }

    // [dst] = [dst - 2] + vIIR x (in + vWALL x [src] - [dst - 2]). With
    // writing off the source is not read (only its IRQ test runs) and the
    // result is not stored.
    void reflect(Tap prev_tap, s32 in) {
        const Tap src = (Tap)(prev_tap + 1), dst = (Tap)(prev_tap + 2);
        const s32 prev = load(prev_tap);
        if (!write) {
            irq(at(src));
            return;
        }
        const s32 wall = mul(vwall, load(src));
        store(dst, sat(prev + (s32)(((s64)viir * (in + wall - prev)) >> 15)));
    }

    s32 combs(Tap first) {
        s32 sum = 0;
        for (u32 k = 0; k < 4; ++k) sum += mul(vcomb[k], load((Tap)(first + k)));
        return sum;
    }

    // The first half of an all-pass stage for one side: subtract the
    // delayed value, store, and re-read the delayed value (after the store,
    // so a zero delay reads back what was just written).
    s32 all_pass(Tap delayed, s32 coef, s32 in, s32* reread) {
        const s32 out = sat(in - mul(coef, load(delayed)));
        store((Tap)(delayed + 1), out);
        *reread = load(delayed);
        return out;
    }
};

// The tap addresses for the current buffer address. Answers for how many
// steps from here every tap just moves on by 2 bytes a step, none reaching
// the end of sound RAM (where it folds back to the work-area start).
template <bool IRQ, bool WRITE>
u32 locate(Net<IRQ, WRITE>& n) {
    const u32 base = s_layout.base, size = s_layout.size;
    n.moved = 0;
    // Clearing bit 0 of the buffer address clears it in every tap address.
    const s64 rel = (s64)(g_spu.reverb_address & ~1u) - base;
    if (rel < 0 || rel >= size) {   // only a state can put the address there: one step at a time
        for (u32 k = 0; k < TAP_COUNT; ++k) n.addr[k] = base + fold(s_layout.off[k] + rel, size);
        return 1;
    }
    u32 highest = 0;
    for (u32 k = 0; k < TAP_COUNT; ++k) {
        const u32 t = s_layout.off[k] + (u32)rel;   // below 2 x size: one fold at most
        n.addr[k] = base + (t >= size ? t - size : t);
        highest = n.addr[k] > highest ? n.addr[k] : highest;
    }
    return (SPU_RAM_BYTES - highest) / 2;
}

template <bool IRQ, bool WRITE>
void net_init(Net<IRQ, WRITE>& n) {
    n.irq_armed = IRQ;
    const u16* r = g_spu.regs;
    n.viir = (s16)r[REG_vIIR];
    n.vwall = (s16)r[REG_vWALL];
    for (u32 k = 0; k < 4; ++k) n.vcomb[k] = (s16)r[REG_vCOMB1 + k];
    n.vapf1 = (s16)r[REG_vAPF1];
    n.vapf2 = (s16)r[REG_vAPF2];
    n.vlin = (s16)r[REG_vLIN];
    n.vrin = (s16)r[REG_vRIN];
}

// The buffer address moves by one sample and wraps to the work-area start.
void advance_address(void) {
    const u32 next = (g_spu.reverb_address + 2) & 0x7FFFE;
    g_spu.reverb_address = next < s_layout.base ? s_layout.base : next;
}

template <bool IRQ, bool WRITE>
void run_steps(const s32 (*in)[2], s32 (*out)[2], u32 steps) {
    Net<IRQ, WRITE> n;
    net_init(n);
    const s32 vlout = (s16)g_spu.regs[REG_REVERB_OUT_L], vrout = (s16)g_spu.regs[REG_REVERB_OUT_R];
    u32 straight = 0;   // steps left before a tap folds back
    for (u32 k = 0; k < steps; ++k, n.moved += 2) {
        if (straight-- == 0) straight = locate(n) - 1;
        const s32 lin = mul(n.vlin, in[k][0]), rin = mul(n.vrin, in[k][1]);
        n.reflect(L_SAME_PREV, lin);
        n.reflect(R_SAME_PREV, rin);
        n.reflect(L_DIFF_PREV, lin);   // its source is dRDIFF: the cross reflection
        n.reflect(R_DIFF_PREV, rin);

        s32 lout = n.combs(L_COMB1);
        s32 rout = n.combs(R_COMB1);

        s32 dl, dr;
        lout = n.all_pass(L_APF1_DELAYED, n.vapf1, lout, &dl);
        rout = n.all_pass(R_APF1_DELAYED, n.vapf1, rout, &dr);
        lout = mul(lout, n.vapf1) + dl;
        rout = mul(rout, n.vapf1) + dr;

        lout = n.all_pass(L_APF2_DELAYED, n.vapf2, lout, &dl);
        rout = n.all_pass(R_APF2_DELAYED, n.vapf2, rout, &dr);
        lout = sat(dl + mul(n.vapf2, lout));
        rout = sat(dr + mul(n.vapf2, rout));

        out[k][0] = mul(lout, vlout);
        out[k][1] = mul(rout, vrout);
        advance_address();
    }
}

}  // namespace

u32 spu_reverb_address(u16 offset, s32 delta) {
    const u32 base = (u32)g_spu.regs[REG_REVERB_BASE] * 8;
    return (base + fold((s64)offset * 8 + delta + ((s64)g_spu.reverb_address - base), SPU_RAM_BYTES - base)) & ~1u;
}

void spu_reverb_prepare(void) { refresh_layout(); }

void spu_reverb_step(s32 in_l, s32 in_r, bool write_enable) {
    refresh_layout();
    const s32 in[1][2] = {{in_l, in_r}};
    s32 out[1][2];
    spu_reverb_run_steps(in, out, 1, write_enable);
}

void spu_reverb_run_steps(const s32 (*in)[2], s32 (*out)[2], u32 steps, bool write_enable) {
    if (steps == 0) return;
    // The IRQ test costs a branch per access: leave it out while it cannot fire.
    const u32 irq_at = (u32)g_spu.regs[REG_IRQ_ADDRESS] * 8;
    const bool irq = (g_spu.regs[REG_CONTROL] & CTRL_IRQ_ENABLE) && !g_spu.irq_flag && irq_at + 8 > s_layout.base;
    if (!write_enable && !irq && g_spu.regs[REG_REVERB_OUT_L] == 0 && g_spu.regs[REG_REVERB_OUT_R] == 0) {
        // Nothing written, nothing heard, no interrupt: only the address moves.
        for (u32 k = 0; k < steps; ++k) {
            out[k][0] = out[k][1] = 0;
            advance_address();
        }
    } else if (irq) {
        if (write_enable) run_steps<true, true>(in, out, steps);
        else run_steps<true, false>(in, out, steps);
    } else {
        if (write_enable) run_steps<false, true>(in, out, steps);
        else run_steps<false, false>(in, out, steps);
    }
    g_spu.reverb_out_l = out[steps - 1][0];
    g_spu.reverb_out_r = out[steps - 1][1];
}
