// SPU internals shared by its source files (registers and transfers,
// voices, envelopes, mixing, reverb, CD audio, plug-in samples) and by its
// tests. Nothing outside disc_audio/spu_* and tests/ includes this.
#pragma once
#include <bit>
#include <cstring>

#include "disc_audio/spu/spu.h"

// Sound RAM holds little-endian samples; halfword accesses copy them as is.
static_assert(std::endian::native == std::endian::little, "sound RAM access assumes a little-endian host");

constexpr u32 SPU_RAM_BYTES = 0x80000;
constexpr u32 SPU_RAM_MASK = SPU_RAM_BYTES - 1;
constexpr u32 SPU_GUEST_VOICES = 24;
constexpr u32 SPU_ALL_VOICES = 48;   // 24-47 only play plug-in samples
constexpr u32 SPU_REG_BASE = 0x1F801C00;
constexpr u32 SPU_REG_COUNT = 256;   // halfwords of 0x1F801C00-0x1F801DFF
constexpr u32 SPU_MIX_CHUNK = 2048;  // samples produced between ring appends
constexpr u32 SPU_BLOCK_SAMPLES = 28;

// Halfword indices into the register file.
enum SpuReg : u32 {
    // Per voice at 8 x voice + field.
    VREG_VOL_L = 0, VREG_VOL_R = 1, VREG_PITCH = 2, VREG_START = 3,
    VREG_ADSR1 = 4, VREG_ADSR2 = 5, VREG_ENVX = 6, VREG_REPEAT = 7,
    REG_MAIN_VOL_L = 0xC0, REG_MAIN_VOL_R = 0xC1,
    REG_REVERB_OUT_L = 0xC2, REG_REVERB_OUT_R = 0xC3,
    REG_KEY_ON_LO = 0xC4, REG_KEY_ON_HI = 0xC5,
    REG_KEY_OFF_LO = 0xC6, REG_KEY_OFF_HI = 0xC7,
    REG_NOISE_LO = 0xCA, REG_NOISE_HI = 0xCB,
    REG_REVERB_ON_LO = 0xCC, REG_REVERB_ON_HI = 0xCD,
    REG_END_LO = 0xCE, REG_END_HI = 0xCF,
    REG_REVERB_BASE = 0xD1, REG_IRQ_ADDRESS = 0xD2, REG_TRANSFER_ADDRESS = 0xD3,
    REG_DATA = 0xD4, REG_CONTROL = 0xD5, REG_STATUS = 0xD7,
    REG_CD_VOL_L = 0xD8, REG_CD_VOL_R = 0xD9,
    REG_CUR_MAIN_VOL_L = 0xDC, REG_CUR_MAIN_VOL_R = 0xDD,
    // Reverb network (0x1F801DC0-0x1F801DFF).
    REG_dAPF1 = 0xE0, REG_dAPF2, REG_vIIR, REG_vCOMB1, REG_vCOMB2, REG_vCOMB3, REG_vCOMB4,
    REG_vWALL, REG_vAPF1, REG_vAPF2, REG_mLSAME, REG_mRSAME, REG_mLCOMB1, REG_mRCOMB1,
    REG_mLCOMB2, REG_mRCOMB2, REG_dLSAME, REG_dRSAME, REG_mLDIFF, REG_mRDIFF,
    REG_mLCOMB3, REG_mRCOMB3, REG_mLCOMB4, REG_mRCOMB4, REG_dLDIFF, REG_dRDIFF,
    REG_mLAPF1, REG_mRAPF1, REG_mLAPF2, REG_mRAPF2, REG_vLIN, REG_vRIN,
};
static_assert(REG_vRIN == 0xFF);

// SPUCNT bits.
constexpr u16 CTRL_CD_ENABLE = 1u << 0;
constexpr u16 CTRL_CD_REVERB = 1u << 2;
constexpr u16 CTRL_IRQ_ENABLE = 1u << 6;
constexpr u16 CTRL_REVERB_WRITE = 1u << 7;
constexpr u16 CTRL_ENABLE = 1u << 15;

// Sweep-volume register bits (voice and main volumes).
constexpr u16 SWEEP_MODE = 1u << 15;
constexpr u16 SWEEP_EXPONENTIAL = 1u << 14;
constexpr u16 SWEEP_DECREASE = 1u << 13;
constexpr u16 SWEEP_NEGATIVE = 1u << 12;

// ADPCM block flags (byte 1).
constexpr u8 BLOCK_END = 1u << 0;
constexpr u8 BLOCK_REPEAT = 1u << 1;
constexpr u8 BLOCK_LOOP_START = 1u << 2;

enum SpuPhase : u8 { PHASE_ATTACK = 0, PHASE_DECAY = 1, PHASE_SUSTAIN = 2, PHASE_RELEASE = 3 };

struct SpuVoice {
    u32 active;           // nonzero while the voice sounds
    u32 address;          // next block in sound RAM (or the slot), multiple of 16
    u32 repeat_address;   // same form
    u32 source;           // 0 sound RAM, 1..31 plug-in slot
    u32 bound_source;     // consumed by the next key-on
    // The last three samples of the previous block (oldest first) followed
    // by the 28 of the current one, so interpolation reads s[i-3..i] as
    // decoded[i..i+3].
    s16 decoded[3 + SPU_BLOCK_SAMPLES];
    u32 index;            // 0..28 in the block; 28: decode before the next sample
    u32 pitch_counter;    // 1/4096 sample units, may hold whole samples
    s16 s1, s2;           // ADPCM prediction history (last, second last)
    u8 flags;             // flags byte of the last decoded block
    s16 level;            // envelope level 0..0x7FFF
    u32 env_counter;
    u8 phase;             // SpuPhase
};

struct SpuSweep {
    s16 value;            // current volume
    u32 counter;          // rate counter
};

struct SpuCore {
    u16 regs[SPU_REG_COUNT];
    SpuVoice voice[SPU_ALL_VOICES];
    SpuSweep volume[SPU_ALL_VOICES][2];   // left, right
    SpuSweep main[2];
    u16 plugin_setup[SPU_GUEST_VOICES][8];   // register blocks of voices 24-47
    u8 plugin_mode[SPU_GUEST_VOICES];        // bit 0 noise, bit 1 reverb
    bool plugins;                            // plug-in voices exist
    u32 transfer_address;                    // byte address 0..0x7FFFF
    u32 key_on_count;
    u32 end_flags;                           // bits 0-23
    u32 key_on_latch, key_off_latch;         // first word low, second word high
    bool irq_flag;
    u16 noise_level;
    s32 noise_timer;
    u32 capture_position;                    // 0..0x3FE
    // Reverb: work-area position, half-rate phase, stored input, output.
    u32 reverb_address;
    u8 reverb_phase;
    s32 reverb_in_l, reverb_in_r, reverb_out_l, reverb_out_r;
    // SPU clock: the guest cycle of the last produced sample.
    u64 clock_last;
    bool anchored, busy;
};

extern SpuCore g_spu;
extern u8 g_spu_ram[SPU_RAM_BYTES];

inline s32 spu_clamp16(s32 v) { return v < -0x8000 ? -0x8000 : v > 0x7FFF ? 0x7FFF : v; }
inline s16 spu_ram16(u32 a) {
    s16 v;
    std::memcpy(&v, &g_spu_ram[a], 2);
    return v;
}
inline void spu_ram_put16(u32 a, u16 v) { std::memcpy(&g_spu_ram[a], &v, 2); }

// The register block of a voice: guest voices in the register file,
// plug-in voices in their setup.
inline u16* spu_voice_regs(u32 v) {
    return v < SPU_GUEST_VOICES ? &g_spu.regs[v * 8] : g_spu.plugin_setup[v - SPU_GUEST_VOICES];
}
// A volume as used: the sweep's value in sweep mode, else the register x 2.
inline s32 spu_volume_now(u16 reg, const SpuSweep& s) { return (reg & SWEEP_MODE) ? s.value : (s16)(reg << 1); }

// IRQ test for an access of `bytes` bytes at byte address `address`.
void spu_irq_match(u32 address, u32 bytes);
inline void spu_irq_test(u32 address, u32 bytes) {
    if ((g_spu.regs[REG_CONTROL] & CTRL_IRQ_ENABLE) && !g_spu.irq_flag) spu_irq_match(address, bytes);
}

// What the mixer reads once at the start of a chunk (registers cannot
// change within one: every write catches the SPU up first).
struct SpuChunk {
    u32 n;                         // samples, 1..SPU_MIX_CHUNK
    u16 control;
    s32 cd_vol_l, cd_vol_r;
    u64 reverb_mask, noise_mask;   // bit per voice 0-47
    u32 voices;                    // 24, or 48 with plug-in voices
    bool any_active;
    bool capture_irq;              // the capture writes can meet the IRQ address
    bool shadow;                   // the shadow mixer is on: keep its voice records
};

// Per-sample values of the chunk being made.
struct SpuChunkSums {
    s32 dry_l[SPU_MIX_CHUNK], dry_r[SPU_MIX_CHUNK];   // all voices
    s32 rev_l[SPU_MIX_CHUNK], rev_r[SPU_MIX_CHUNK];   // reverb-enabled voices
    s16 voice1[SPU_MIX_CHUNK], voice3[SPU_MIX_CHUNK]; // enveloped samples for the capture buffers
    s16 noise[SPU_MIX_CHUNK];                         // the noise level a noise-mode voice plays
};
extern SpuChunkSums g_spu_sums;

// Voices (spu_voice.cpp).
void spu_adpcm_decode(const u8* block, s16* out, s16* s1, s16* s2);   // 16 bytes -> 28 samples
void spu_key_on(u32 voice);
void spu_key_off(u32 voice);             // active voices only
s32  spu_voice_step(u32 voice, bool noise_mode);   // one sample of one active voice, enveloped
s32  spu_interpolate(const SpuVoice& v);
// The voices' part of sample i of the chunk: sweeps step, active voices
// add to the sums.
void spu_voices_sample(const SpuChunk& c, u32 i);
// The same for every sample of the chunk, one voice after the other; equal
// to calling spu_voices_sample for each sample unless a voice may read
// sound RAM that the chunk writes (answered by the next function).
void spu_voices_chunk(const SpuChunk& c);
bool spu_voices_may_read_chunk_writes(const SpuChunk& c);

// Reverb (spu_reverb.cpp): one step at half rate, sets the output pair.
// The mixer prepares once per chunk (the registers cannot change within
// one) and then runs steps; spu_reverb_step does both.
void spu_reverb_step(s32 in_l, s32 in_r, bool write_enable);
void spu_reverb_prepare(void);
// Runs `steps` steps in a row, step k on in[k] (left, right), its output
// (also left in the output pair) into out[k].
void spu_reverb_run_steps(const s32 (*in)[2], s32 (*out)[2], u32 steps, bool write_enable);
u32  spu_reverb_address(u16 offset, s32 delta);   // a work-area byte address

// CD audio ring (spu_cdaudio.cpp): takes up to n of the oldest frames,
// answers how many.
u32 spu_cdaudio_take(u32* frames, u32 n);

// Plug-in sample slots (spu_samples.cpp).
const u8* spu_slot_block(u32 slot, u32 offset);   // 16 bytes, or a silent end block
void spu_samples_reset(void);

// Mixing (spu_mix.cpp).
void spu_mix_reset(void);   // empties the output ring
