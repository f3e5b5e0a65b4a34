// SPU voices: ADPCM block decode, 4-point interpolation, the pitch counter,
// key-on and key-off, and the voices' part of the mix, either one sample of
// every voice (the console's order) or every sample of a chunk one voice
// after the other (the same result while no voice can read what the chunk
// writes).
#include "disc_audio/spu/spu_envelope.h"
#include "disc_audio/spu/spu_gauss.h"
#include "disc_audio/spu/spu_shadow_internal.h"

namespace {

// Prediction filters 0-4 as (f0, f1) in 1/64 units; other filter nibbles act as 0.
constexpr s32 k_filter[5][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};
constexpr u32 ONE_SAMPLE = 4096;   // pitch counter units per sample

const u8* block_bytes(u32 v, const SpuVoice& vc) {
    if (vc.source != 0) return spu_slot_block(vc.source, vc.address);
    spu_irq_test(vc.address, 16);
    return &g_spu_ram[vc.address];
}

// Moves to the next block: follows the previous block's end flag, decodes,
// handles loop start and sets the end flag as soon as it is decoded.
void next_block(u32 v, SpuVoice& vc) {
    if (vc.flags & BLOCK_END) {
        vc.address = vc.repeat_address;
        if (!(vc.flags & BLOCK_REPEAT)) {   // ended without a loop: release from silence
            vc.phase = PHASE_RELEASE;
            vc.env_counter = 0;
            vc.level = 0;
        }
    }
    const u8* b = block_bytes(v, vc);
    vc.decoded[0] = vc.decoded[SPU_BLOCK_SAMPLES];
    vc.decoded[1] = vc.decoded[SPU_BLOCK_SAMPLES + 1];
    vc.decoded[2] = vc.decoded[SPU_BLOCK_SAMPLES + 2];
    spu_adpcm_decode(b, &vc.decoded[3], &vc.s1, &vc.s2);
    const u8 flags = b[1];
    if (flags & BLOCK_LOOP_START) {
        vc.repeat_address = vc.address;
        if (v < SPU_GUEST_VOICES) g_spu.regs[v * 8 + VREG_REPEAT] = (u16)(vc.address / 8);
    }
    vc.flags = flags;
    vc.index = 0;
    vc.address = (vc.address + 16) & SPU_RAM_MASK;
    if (v < SPU_GUEST_VOICES && (flags & BLOCK_END)) g_spu.end_flags |= 1u << v;
}

}  // namespace

void spu_adpcm_decode(const u8* block, s16* out, s16* s1, s16* s2) {
    const u32 shift = (block[0] & 0xF) > 12 ? 12 : block[0] & 0xF;
    const u32 filter = block[0] < 0x50 ? block[0] >> 4 : 0;
    // A nibble n of byte b as n << 12: low nibble first, then high.
    auto low = [shift](u32 b) { return ((s32)(b << 28) >> 16) >> shift; };
    auto high = [shift](u32 b) { return ((s32)((b & 0xF0) << 24) >> 16) >> shift; };
    if (filter == 0) {   // no prediction: nothing can leave the 16-bit range
        for (u32 k = 0; k < SPU_BLOCK_SAMPLES / 2; ++k) {
            out[2 * k] = (s16)low(block[2 + k]);
            out[2 * k + 1] = (s16)high(block[2 + k]);
        }
        *s1 = out[SPU_BLOCK_SAMPLES - 1];
        *s2 = out[SPU_BLOCK_SAMPLES - 2];
        return;
    }
    const s32 f0 = k_filter[filter][0], f1 = k_filter[filter][1];
    s32 p1 = *s1, p2 = *s2;
    auto predict = [&](s32 n) {
        s32 s = n + ((f0 * p1 + f1 * p2 + 32) >> 6);
        if ((u32)(s + 0x8000) > 0xFFFF) s = spu_clamp16(s);   // rare: kept off the dependency chain
        p2 = p1;
        p1 = s;
        return (s16)s;
    };
    for (u32 k = 0; k < SPU_BLOCK_SAMPLES / 2; ++k) {
        const u32 b = block[2 + k];
        out[2 * k] = predict(low(b));
        out[2 * k + 1] = predict(high(b));
    }
    *s1 = (s16)p1;
    *s2 = (s16)p2;
}

s32 spu_interpolate(const SpuVoice& v) {
    const s16* w = k_spu_gauss_weights.w[(v.pitch_counter >> 4) & 0xFF];
    const s16* s = &v.decoded[v.index];   // samples i-3 .. i
    return (w[0] * s[0] + w[1] * s[1] + w[2] * s[2] + w[3] * s[3]) >> 15;
}

void spu_key_on(u32 v) {
    SpuVoice& vc = g_spu.voice[v];
    const u16* r = spu_voice_regs(v);
    const u32 source = vc.bound_source;
    vc = SpuVoice{};   // the bound source is consumed; block, history, counters, envelope cleared
    vc.source = source;
    vc.active = 1;
    vc.address = ((u32)r[VREG_START] * 8) & ~15u;
    vc.repeat_address = ((u32)r[VREG_REPEAT] * 8) & ~15u;
    vc.index = SPU_BLOCK_SAMPLES;
    vc.phase = PHASE_ATTACK;
    ++g_spu.key_on_count;
    if (v < SPU_GUEST_VOICES) g_spu.end_flags &= ~(1u << v);
}

void spu_key_off(u32 v) {
    SpuVoice& vc = g_spu.voice[v];
    if (!vc.active) return;
    vc.phase = PHASE_RELEASE;
    vc.env_counter = 0;
}

namespace {

// One sample of an active voice, in three parts: its enveloped value (with
// the level before this sample's envelope step), the envelope step, and the
// pitch step. `r` is a copy of its register block (so stores into the
// voice never make the compiler read the registers again); `noise` is the
// generator's level for this sample.
inline s32 value(u32 v, SpuVoice& vc, bool noise_mode, s16 noise) {
    if (vc.index >= SPU_BLOCK_SAMPLES) next_block(v, vc);
    const s32 raw = noise_mode ? noise : spu_interpolate(vc);
    return spu_clamp16((raw * vc.level) >> 15);
}

inline void envelope(SpuVoice& vc, const u16* r) {
    spu_envelope_step(vc, r[VREG_ADSR1], r[VREG_ADSR2]);
    if (vc.phase == PHASE_RELEASE && vc.level == 0) vc.active = 0;
}

// Whole samples move the index; what the block cannot take waits in the
// counter for the next block.
inline void pitch(SpuVoice& vc, const u16* r) {
    vc.pitch_counter += r[VREG_PITCH] & 0x3FFF;
    u32 whole = vc.pitch_counter / ONE_SAMPLE;
    if (whole > SPU_BLOCK_SAMPLES - vc.index) whole = SPU_BLOCK_SAMPLES - vc.index;
    vc.index += whole;
    vc.pitch_counter -= whole * ONE_SAMPLE;
}

inline s32 step(u32 v, SpuVoice& vc, const u16* r, bool noise_mode, s16 noise) {
    const s32 e = value(v, vc, noise_mode, noise);
    envelope(vc, r);
    pitch(vc, r);
    return e;
}

// Between the envelope's level changes only its counter moves, by an
// increment fixed by the phase, the rate and the level. `quiet`: until the
// counter carries, a step can change nothing else (no phase change is due).
struct EnvelopeRun {
    u32 increment;
    bool quiet;
};

EnvelopeRun envelope_run(const SpuVoice& vc, const u16* r) {
    const u16 a1 = r[VREG_ADSR1], a2 = r[VREG_ADSR2];
    const s32 level = vc.level;
    switch (vc.phase) {
    case PHASE_ATTACK:
        if (level == SPU_LEVEL_MAX) return {0, false};   // turns to decay at once
        return {spu_rate_increment((a1 >> 8) & 0x7F, false, a1 & 0x8000, level), true};
    case PHASE_DECAY:
        if (level < (s32)(((a1 & 0xF) + 1) * 0x800)) return {0, false};   // turns to sustain
        return {spu_rate_increment(((a1 >> 4) & 0xF) * 4, true, true, level), true};
    case PHASE_SUSTAIN:
        return {spu_rate_increment((a2 >> 6) & 0x7F, a2 & 0x4000, a2 & 0x8000, level), true};
    default:
        if (level == 0) return {0, false};   // the voice ends
        return {spu_rate_increment((a2 & 0x1F) * 4, true, a2 & 0x20, level), true};
    }
}

// Adds an enveloped sample at its volumes to sample i's sums.
inline void add(u32 i, s32 e, s32 vol_l, s32 vol_r, bool reverb) {
    const s32 l = (e * vol_l) >> 15, r = (e * vol_r) >> 15;
    g_spu_sums.dry_l[i] += l;
    g_spu_sums.dry_r[i] += r;
    if (reverb) {
        g_spu_sums.rev_l[i] += l;
        g_spu_sums.rev_r[i] += r;
    }
}

s16* capture_of(u32 v) { return v == 1 ? g_spu_sums.voice1 : v == 3 ? g_spu_sums.voice3 : nullptr; }

// Could a voice read, within the chunk, sound RAM that the chunk writes (the
// capture buffers, and the reverb work area when reverb writes are on)?
// Every block it can decode lies within K blocks after its current or its
// repeat address, K bounding the blocks its pitch can pass.
bool may_read(const SpuVoice& vc, const u16* r, const SpuChunk& c, u32 written_from) {
    const u64 samples = (vc.pitch_counter + (u64)c.n * (r[VREG_PITCH] & 0x3FFF)) / ONE_SAMPLE;
    const u64 span = (samples / SPU_BLOCK_SAMPLES + 2) * 16;
    auto touches = [&](u32 a) {
        const u64 end = a + span;   // a range past the end wraps into the capture buffers
        return a < 0x1000 || end > written_from || end > SPU_RAM_BYTES;
    };
    return touches(vc.address) || touches(vc.repeat_address);
}

}  // namespace

SpuChunkSums g_spu_sums;

s32 spu_voice_step(u32 v, bool noise_mode) {
    u16 r[8];
    std::memcpy(r, spu_voice_regs(v), sizeof r);
    return step(v, g_spu.voice[v], r, noise_mode, (s16)g_spu.noise_level);
}

void spu_voices_sample(const SpuChunk& c, u32 i) {
    for (u32 v = 0; v < c.voices; ++v) {
        u16 r[8];
        std::memcpy(r, spu_voice_regs(v), sizeof r);
        SpuSweep* volume = g_spu.volume[v];
        // Each voice's sweeps move before any voice is heard; they touch only that voice.
        spu_sweep_step(volume[0], r[VREG_VOL_L]);
        spu_sweep_step(volume[1], r[VREG_VOL_R]);
        SpuVoice& vc = g_spu.voice[v];
        if (!vc.active) continue;
        const s32 vol_l = spu_volume_now(r[VREG_VOL_L], volume[0]), vol_r = spu_volume_now(r[VREG_VOL_R], volume[1]);
        const s32 e = value(v, vc, (c.noise_mask >> v) & 1, g_spu_sums.noise[i]);
        if (c.shadow) spu_shadow_capture(i, v, vc, vol_l, vol_r);
        envelope(vc, r);
        pitch(vc, r);
        add(i, e, vol_l, vol_r, (c.reverb_mask >> v) & 1);
        if (s16* cap = capture_of(v)) cap[i] = (s16)e;
    }
}

namespace {

// The voices one after the other over the chunk; SHADOW: records for the
// shadow mixer are kept as well.
template <bool SHADOW>
void voices_chunk(const SpuChunk& c) {
    for (u32 v = 0; v < c.voices; ++v) {
        u16 r[8];
        std::memcpy(r, spu_voice_regs(v), sizeof r);
        const bool sweeping = (r[VREG_VOL_L] | r[VREG_VOL_R]) & SWEEP_MODE;
        if (!g_spu.voice[v].active && !sweeping) continue;
        // Working copies, written back at the end.
        SpuVoice vc = g_spu.voice[v];
        SpuSweep vol_l = g_spu.volume[v][0], vol_r = g_spu.volume[v][1];
        const bool noise_mode = (c.noise_mask >> v) & 1, reverb = (c.reverb_mask >> v) & 1;
        s16* const cap = capture_of(v);
        EnvelopeRun env = envelope_run(vc, r);
        for (u32 i = 0; i < c.n; ++i) {
            if (sweeping) {
                spu_sweep_step(vol_l, r[VREG_VOL_L]);
                spu_sweep_step(vol_r, r[VREG_VOL_R]);
            }
            if (!vc.active) {
                if (!sweeping) break;
                continue;
            }
            const bool fetch = vc.index >= SPU_BLOCK_SAMPLES;
            const s32 e = value(v, vc, noise_mode, g_spu_sums.noise[i]);
            const s32 vl = spu_volume_now(r[VREG_VOL_L], vol_l), vr = spu_volume_now(r[VREG_VOL_R], vol_r);
            if (SHADOW) spu_shadow_capture(i, v, vc, vl, vr);
            if (fetch) env = envelope_run(vc, r);   // an ended block may have started the release
            if (env.quiet && !((vc.env_counter + env.increment) & 0x8000)) {
                vc.env_counter += env.increment;   // the same as a full step here
            } else {
                envelope(vc, r);
                env = envelope_run(vc, r);
            }
            pitch(vc, r);
            add(i, e, vl, vr, reverb);
            if (cap) cap[i] = (s16)e;
        }
        g_spu.voice[v] = vc;
        g_spu.volume[v][0] = vol_l;
        g_spu.volume[v][1] = vol_r;
    }
}

}  // namespace

void spu_voices_chunk(const SpuChunk& c) {
    if (c.shadow) voices_chunk<true>(c);
    else voices_chunk<false>(c);
}

bool spu_voices_may_read_chunk_writes(const SpuChunk& c) {
    const u32 written_from = (c.control & CTRL_REVERB_WRITE) ? (u32)g_spu.regs[REG_REVERB_BASE] * 8 : SPU_RAM_BYTES;
    for (u32 v = 0; v < c.voices; ++v) {
        const SpuVoice& vc = g_spu.voice[v];
        if (vc.active && vc.source == 0 && may_read(vc, spu_voice_regs(v), c, written_from)) return true;
    }
    return false;
}
