// SPU voices: ADPCM block decode, 4-point interpolation, the pitch counter,
// key-on and key-off. One call of spu_voice_step is one output sample of an
// active voice.
#include "disc_audio/spu_internal.h"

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
    u32 shift = block[0] & 0xF;
    if (shift > 12) shift = 12;
    const u32 filter = block[0] < 0x50 ? block[0] >> 4 : 0;
    const s32 f0 = k_filter[filter][0], f1 = k_filter[filter][1];
    s32 p1 = *s1, p2 = *s2;
    for (u32 i = 0; i < SPU_BLOCK_SAMPLES; ++i) {
        const u32 nibble = (block[2 + i / 2] >> ((i & 1) * 4)) & 0xF;
        const s32 n = (s32)(nibble << 28) >> 28;   // -8..7
        const s32 s = spu_clamp16(((n * 4096) >> shift) + ((f0 * p1 + f1 * p2 + 32) >> 6));
        p2 = p1;
        p1 = s;
        out[i] = (s16)s;
    }
    *s1 = (s16)p1;
    *s2 = (s16)p2;
}

s32 spu_interpolate(const SpuVoice& v) {
    const u32 g = (v.pitch_counter >> 4) & 0xFF;
    const s16* s = &v.decoded[v.index];   // s[0..3] = samples i-3 .. i
    return (k_spu_gauss[0xFF - g] * s[0] + k_spu_gauss[0x1FF - g] * s[1] + k_spu_gauss[0x100 + g] * s[2] +
            k_spu_gauss[g] * s[3]) >> 15;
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

s32 spu_voice_step(u32 v, bool noise_mode) {
    SpuVoice& vc = g_spu.voice[v];
    const u16* r = spu_voice_regs(v);
    if (vc.index >= SPU_BLOCK_SAMPLES) next_block(v, vc);
    const s32 raw = noise_mode ? (s16)g_spu.noise_level : spu_interpolate(vc);
    const s32 e = spu_clamp16((raw * vc.level) >> 15);
    spu_envelope_step(vc, r[VREG_ADSR1], r[VREG_ADSR2]);
    if (vc.phase == PHASE_RELEASE && vc.level == 0) vc.active = 0;
    // Whole samples move the index; what the block cannot take waits in the
    // counter for the next block.
    vc.pitch_counter += r[VREG_PITCH] & 0x3FFF;
    u32 whole = vc.pitch_counter / ONE_SAMPLE;
    if (whole > SPU_BLOCK_SAMPLES - vc.index) whole = SPU_BLOCK_SAMPLES - vc.index;
    vc.index += whole;
    vc.pitch_counter -= whole * ONE_SAMPLE;
    return e;
}
