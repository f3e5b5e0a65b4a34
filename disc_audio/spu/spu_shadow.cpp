// The shadow mixer's switch, its voice records and its floating-point mix.
// The integer mixer fills a record per sample while the switch is on; after
// each chunk the shadow mixes the records, runs the comparator on both
// mixes and, while the comparator trusts it, puts its own mix in place of
// the chunk's.
#include <cstdio>
#include <cstring>
#include <string>

#include "disc_audio/spu/spu_shadow_internal.h"
#include "platform/env.h"

SpuShadowRecord g_spu_shadow_records[SPU_MIX_CHUNK];

namespace {

bool s_configured;
int s_decision = -1;   // -1: not decided yet
SpuShadowState s_state;
SpuShadowStatus s_status;
float s_mix[SPU_MIX_CHUNK][2];

bool decide(void) {
    std::string v;
    if (!env_get("PSX_AUDIO_SHADOW", &v)) return s_configured;
    return !v.empty() && std::strchr("OTYoty1", v[0]) != nullptr;
}

// Catmull-Rom between p1 and p2 at t.
float cubic(const s16* p, float t) {
    const float p0 = p[0] * (1.0f / 32768), p1 = p[1] * (1.0f / 32768);
    const float p2 = p[2] * (1.0f / 32768), p3 = p[3] * (1.0f / 32768);
    const float a = 0.5f * (p2 - p0);
    const float b = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
    const float c = 1.5f * p1 - 0.5f * p0 - 1.5f * p2 + 0.5f * p3;
    return p1 + t * (a + t * (b + t * c));
}

// One sample of the shadow mix, in the integer output's units / 32768.
void mix_record(const SpuShadowRecord& r, float gain, float* out) {
    out[0] = out[1] = 0;
    if (!r.spu_enabled) return;
    float l = 0, rr = 0;
    for (const SpuShadowVoice& v : r.voice) {
        if (!v.valid) continue;
        const float x = cubic(v.p, v.t) * v.level * (1.0f / 32768);
        l += x * v.vol_l * (1.0f / 16384);
        rr += x * v.vol_r * (1.0f / 16384);
    }
    out[0] = l * (r.main_l * (1.0f / 16384)) * gain;
    out[1] = rr * (r.main_r * (1.0f / 16384)) * gain;
}

s16 to_sample(float v) {
    const float x = v * 32768.0f;
    return (s16)(x >= 32767.0f ? 32767 : x <= -32768.0f ? -32768 : (s32)x);
}

void update_status(void) {
    s_status.enabled = spu_shadow_is_enabled();
    s_status.active = s_state.active;
    s_status.degradations = s_state.degradations;
    s_status.correlation = s_state.last_correlation;
    s_status.gain = s_state.gain;
}

}  // namespace

void spu_set_shadow_enabled(bool on) {
    s_configured = on;
    s_decision = -1;
}

bool spu_shadow_requested(void) { return s_configured; }

bool spu_shadow_is_enabled(void) {
    if (s_decision < 0) s_decision = decide() ? 1 : 0;
    return s_decision != 0;
}

void spu_shadow_reset(void) {
    spu_shadow_state_reset(&s_state);
    update_status();
}

SpuShadowState* spu_shadow_state(void) { return &s_state; }

void spu_shadow_begin_chunk(u32 n) { std::memset(g_spu_shadow_records, 0, n * sizeof g_spu_shadow_records[0]); }

void spu_shadow_process(s16* frames, u32 count) {
    if (!spu_shadow_is_enabled()) return;
    const bool was_active = s_state.active;
    for (u32 i = 0; i < count; ++i) {
        mix_record(g_spu_shadow_records[i], s_state.gain, s_mix[i]);
        spu_shadow_compare(&s_state, frames[2 * i] * (1.0f / 32768), frames[2 * i + 1] * (1.0f / 32768), s_mix[i][0],
                           s_mix[i][1]);
    }
    if (was_active && !s_state.active && s_state.reason[0]) {
        std::fprintf(stderr, "[spu_shadow] DEGRADED: reverting to canon SPU mix \u2014 %s\n", s_state.reason);
        s_state.reason[0] = 0;
    }
    if (s_state.active)
        for (u32 i = 0; i < count; ++i) {
            frames[2 * i] = to_sample(s_mix[i][0]);
            frames[2 * i + 1] = to_sample(s_mix[i][1]);
        }
    update_status();
}

void spu_shadow_get_status(SpuShadowStatus* out) {
    if (out) *out = s_status;
}
