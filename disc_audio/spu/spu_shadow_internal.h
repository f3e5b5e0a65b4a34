// Inside the shadow mixer: the per-sample voice records the integer mixer
// fills while the shadow is on, and the comparator that decides whether the
// shadow's mix is used. Shared by the SPU sources and the tests only.
#pragma once
#include "disc_audio/spu/spu_internal.h"
#include "disc_audio/spu/spu_shadow.h"

// One voice's contribution to one output sample. p0..p3 are the decoded
// samples around the voice's position (p1 at the sample index, before the
// pitch step) and t the position past p1 in samples; volumes are halved so
// that 16384 is full scale.
struct SpuShadowVoice {
    s16 p[4];
    float t;
    u16 level;          // envelope level before this sample's step
    s16 vol_l, vol_r;
    u8 valid;           // the voice was active for this sample
    u8 unused;
};
static_assert(sizeof(SpuShadowVoice) == 20);

struct SpuShadowRecord {
    SpuShadowVoice voice[SPU_ALL_VOICES];
    s16 main_l, main_r;   // main volume used for the sample, halved
    i32 spu_enabled;
};

// The records of the chunk being made (one per sample).
extern SpuShadowRecord g_spu_shadow_records[SPU_MIX_CHUNK];

// The mixer at the start of a chunk of n samples: all records cleared.
void spu_shadow_begin_chunk(u32 n);

// Records an active voice right after its sample value was taken (a new
// block already decoded, envelope and pitch not yet stepped).
inline void spu_shadow_capture(u32 sample, u32 voice, const SpuVoice& v, s32 vol_l, s32 vol_r) {
    SpuShadowVoice& r = g_spu_shadow_records[sample].voice[voice];
    const s16* s = &v.decoded[3];   // the 28 samples of the block
    const u32 i = v.index;
    r.p[0] = s[i > 0 ? i - 1 : 0];
    r.p[1] = s[i];
    r.p[2] = s[(i < 26 ? i : 26) + 1];
    r.p[3] = s[(i < 25 ? i : 25) + 2];
    r.t = (float)v.pitch_counter / 4096.0f;
    r.level = (u16)v.level;
    r.vol_l = (s16)(vol_l >> 1);
    r.vol_r = (s16)(vol_r >> 1);
    r.valid = 1;
}

// The comparator: loudness envelopes of both mixes, gathered into windows
// of 1,024 points (one per 64 samples) and judged per window.
constexpr u32 SHADOW_WINDOW_POINTS = 1024;
constexpr u32 SHADOW_DECIMATION = 64;
constexpr u32 SHADOW_MAX_NEEDED = 16;

struct SpuShadowState {
    float env_c[2], env_s[2];          // smoothed |sample|, integer and shadow mix
    u32 decimation;
    float window[SHADOW_WINDOW_POINTS][4];   // env_c left, right, env_s left, right
    u32 fill;
    float gain;                        // applied to the shadow mix
    bool calibrated;
    float ratios[3];
    u32 ratio_count;                   // calibration windows used, at most 6
    bool active;                       // the shadow's mix is the output
    u32 needed;                        // healthy windows needed to become active
    u32 healthy;                       // consecutive healthy windows while inactive
    u32 strikes;                       // unhealthy windows while active
    u32 degradations;
    float last_correlation, last_ratio;
    char reason[160];                  // why it last degraded; empty once printed
};

void spu_shadow_state_reset(SpuShadowState* s);
// One sample: c the integer output / 32768, sh the shadow output (left, right).
void spu_shadow_compare(SpuShadowState* s, float c_l, float c_r, float sh_l, float sh_r);
// The comparator the SPU uses.
SpuShadowState* spu_shadow_state(void);
