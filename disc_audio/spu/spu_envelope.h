// SPU envelopes (attack, decay, sustain, release) and sweep volumes. Both
// move by one rate rule: a 7-bit rate r = shift x 4 + step code picks how
// often the level moves (a counter that carries at bit 15) and by how much.
// Inline: the mixer runs these for every voice on every sample.
#pragma once
#include "disc_audio/spu/spu_internal.h"

constexpr s32 SPU_LEVEL_MAX = 0x7FFF;
constexpr u32 SPU_RATE_HOLD = 127;   // the slowest rate never moves

// Per rate: the counter increment and the linear steps up and down.
struct SpuRate {
    u32 increment;
    s32 up, down;
};

constexpr SpuRate spu_rate_entry(u32 rate) {
    const u32 shift = rate >> 2, code = rate & 3;
    u32 increment = rate < 48 ? 0x8000u : 0x8000u >> (shift - 11);
    if (increment == 0 && rate != SPU_RATE_HOLD) increment = 1;
    s32 up = 7 - (s32)code, down = (s32)code - 8;
    if (rate < 44) {   // fast rates move by more than one step
        up *= 1 << (11 - shift);
        down *= 1 << (11 - shift);
    }
    return {increment, up, down};
}

struct SpuRateTable {
    SpuRate rate[128];
};
constexpr SpuRateTable spu_make_rate_table() {
    SpuRateTable t{};
    for (u32 i = 0; i < 128; ++i) t.rate[i] = spu_rate_entry(i);
    return t;
}
inline constexpr SpuRateTable k_spu_rates = spu_make_rate_table();

struct SpuRateStep {
    u32 increment;
    s32 delta;
};

// The counter increment and the level step of one sample at a rate; an
// exponential rise slows down from level 0x6000 on.
inline u32 spu_rate_increment(u32 rate, bool decreasing, bool exponential, s32 level) {
    const u32 increment = k_spu_rates.rate[rate].increment;
    if (!exponential || decreasing || level < 0x6000 || rate < 40) return increment;
    if (rate < 44) return 0x4000;
    return (increment >> 2) == 0 && rate != SPU_RATE_HOLD ? 1 : increment >> 2;
}
inline s32 spu_rate_delta(u32 rate, bool decreasing, bool exponential, s32 level) {
    const SpuRate& t = k_spu_rates.rate[rate];
    if (decreasing) return exponential ? (level * t.down) >> 15 : t.down;
    if (!exponential || level < 0x6000 || rate >= 44) return t.up;
    return t.up >> (rate < 40 ? 2 : 1);
}
inline SpuRateStep spu_rate_step(u32 rate, bool decreasing, bool exponential, s32 level) {
    return {spu_rate_increment(rate, decreasing, exponential, level), spu_rate_delta(rate, decreasing, exponential, level)};
}

// One sample of a rate: counts, and moves the level when the counter
// carries (answering true then).
inline bool spu_rate_advance(s32* level, u32* counter, u32 rate, bool decreasing, bool exponential) {
    *counter += spu_rate_increment(rate, decreasing, exponential, *level);
    if (!(*counter & 0x8000)) return false;
    *counter = 0;
    const s32 v = *level + spu_rate_delta(rate, decreasing, exponential, *level);
    *level = v < 0 ? 0 : v > SPU_LEVEL_MAX ? SPU_LEVEL_MAX : v;
    return true;
}

inline void spu_envelope_step(SpuVoice& v, u16 adsr1, u16 adsr2) {
    s32 level = v.level;
    switch (v.phase) {
    case PHASE_ATTACK:
        if (level != SPU_LEVEL_MAX) {
            spu_rate_advance(&level, &v.env_counter, (adsr1 >> 8) & 0x7F, false, adsr1 & 0x8000);
            break;
        }
        v.phase = PHASE_DECAY;   // full: this sample already decays
        [[fallthrough]];
    case PHASE_DECAY:
        spu_rate_advance(&level, &v.env_counter, ((adsr1 >> 4) & 0xF) * 4, true, true);
        if (level < (s32)(((adsr1 & 0xF) + 1) * 0x800)) v.phase = PHASE_SUSTAIN;
        break;
    case PHASE_SUSTAIN:
        spu_rate_advance(&level, &v.env_counter, (adsr2 >> 6) & 0x7F, adsr2 & 0x4000, adsr2 & 0x8000);
        break;
    default:   // release
        spu_rate_advance(&level, &v.env_counter, (adsr2 & 0x1F) * 4, true, adsr2 & 0x20);
        break;
    }
    v.level = (s16)level;
}

// A sweep-mode volume register moves the current volume; a fixed one does nothing.
inline void spu_sweep_step(SpuSweep& s, u16 reg) {
    if (!(reg & SWEEP_MODE)) return;
    const bool negative = reg & SWEEP_NEGATIVE;
    s32 value = negative ? -(s32)s.value : s.value;
    value = value < 0 ? 0 : value > SPU_LEVEL_MAX ? SPU_LEVEL_MAX : value;
    // Between carries the volume keeps its value, even one outside the range.
    if (spu_rate_advance(&value, &s.counter, reg & 0x7F, reg & SWEEP_DECREASE, reg & SWEEP_EXPONENTIAL))
        s.value = (s16)(negative ? -value : value);
}
