// SPU envelopes (attack, decay, sustain, release) and sweep volumes. Both
// move by the same rate rule: a 7-bit rate r = shift x 4 + step code picks
// how often the level moves (a counter that overflows at bit 15) and by how
// much.
#include "disc_audio/spu_internal.h"

namespace {

constexpr s32 LEVEL_MAX = 0x7FFF;
constexpr u32 RATE_HOLD = 127;   // the slowest rate never moves
constexpr u32 COUNTER_CARRY = 0x8000;

s32 clamp_level(s32 v) { return v < 0 ? 0 : v > LEVEL_MAX ? LEVEL_MAX : v; }

u32 at_least_one(u32 increment, u32 rate) { return increment == 0 && rate != RATE_HOLD ? 1 : increment; }

// One sample of a rate: counts, and moves the level when the counter
// carries (answering true then).
bool advance(s32* level, u32* counter, u32 rate, bool decreasing, bool exponential) {
    const SpuRateStep st = spu_rate_step(rate, decreasing, exponential, *level);
    *counter += st.increment;
    if (!(*counter & COUNTER_CARRY)) return false;
    *counter = 0;
    *level = clamp_level(*level + st.delta);
    return true;
}

}  // namespace

SpuRateStep spu_rate_step(u32 rate, bool decreasing, bool exponential, s32 level) {
    const u32 shift = rate >> 2, code = rate & 3;
    u32 increment = rate < 48 ? COUNTER_CARRY : COUNTER_CARRY >> (shift - 11);
    increment = at_least_one(increment, rate);
    s32 delta = decreasing ? (s32)code - 8 : 7 - (s32)code;
    if (rate < 44) delta *= 1 << (11 - shift);
    if (!exponential) return {increment, delta};
    if (decreasing) {
        delta = (level * delta) >> 15;
    } else if (level >= 0x6000) {   // the last quarter rises more slowly
        if (rate < 40) {
            delta >>= 2;
        } else if (rate < 44) {
            delta >>= 1;
            increment = 0x4000;
        } else {
            increment = at_least_one(increment >> 2, rate);
        }
    }
    return {increment, delta};
}

void spu_envelope_step(SpuVoice& v, u16 adsr1, u16 adsr2) {
    s32 level = v.level;
    switch (v.phase) {
    case PHASE_ATTACK:
        if (level != LEVEL_MAX) {
            advance(&level, &v.env_counter, (adsr1 >> 8) & 0x7F, false, adsr1 & 0x8000);
            break;
        }
        v.phase = PHASE_DECAY;   // full: this sample already decays
        [[fallthrough]];
    case PHASE_DECAY:
        advance(&level, &v.env_counter, ((adsr1 >> 4) & 0xF) * 4, true, true);
        if (level < (s32)(((adsr1 & 0xF) + 1) * 0x800)) v.phase = PHASE_SUSTAIN;
        break;
    case PHASE_SUSTAIN:
        advance(&level, &v.env_counter, (adsr2 >> 6) & 0x7F, adsr2 & 0x4000, adsr2 & 0x8000);
        break;
    default:   // release
        advance(&level, &v.env_counter, (adsr2 & 0x1F) * 4, true, adsr2 & 0x20);
        break;
    }
    v.level = (s16)level;
}

void spu_sweep_step(SpuSweep& s, u16 reg) {
    if (!(reg & SWEEP_MODE)) return;
    const bool negative = reg & SWEEP_NEGATIVE;
    s32 value = clamp_level(negative ? -(s32)s.value : s.value);
    // Between carries the volume keeps its value, even one outside the range.
    if (advance(&value, &s.counter, reg & 0x7F, reg & SWEEP_DECREASE, reg & SWEEP_EXPONENTIAL))
        s.value = (s16)(negative ? -value : value);
}
