// SPU catch-up and mixing: one stereo sample per 768 guest cycles, made in
// chunks of up to 2,048 into a fixed buffer and appended to the output ring.
//
// Per sample, in order: main volume, voice sweeps and voices (dry and reverb
// sums), one CD audio frame, the capture buffers, noise, reverb at half
// rate, and the output with the main volume. The parts that depend on
// nothing else of the sample (noise, main volume sweeps, the CD frames) run
// over the chunk first, and the voices run one after the other over the
// chunk unless one could read what the chunk writes into sound RAM.
#include <algorithm>
#include <cstring>

#include "core/time/clock.h"
#include "disc_audio/audio/audio_meters.h"
#include "disc_audio/spu/spu_envelope.h"
#include "disc_audio/spu/spu_shadow_internal.h"

namespace {

constexpr u32 RING_MASK = SPU_OUTPUT_FRAMES - 1;
static_assert((SPU_OUTPUT_FRAMES & RING_MASK) == 0);

// Capture buffers at the start of sound RAM: CD left, CD right, voice 1, voice 3.
constexpr u32 CAPTURE_CD_L = 0x000, CAPTURE_CD_R = 0x400, CAPTURE_VOICE1 = 0x800, CAPTURE_VOICE3 = 0xC00;
constexpr u32 CAPTURE_END = 0x1000;

s16 s_ring[SPU_OUTPUT_FRAMES][2];
u32 s_ring_read, s_ring_count;
s16 s_mix[SPU_MIX_CHUNK][2];
SpuPauseQuery s_pause_query;

// Per-sample inputs of the chunk that do not depend on the voices.
s32 s_main_l[SPU_MIX_CHUNK], s_main_r[SPU_MIX_CHUNK];
u32 s_cd[SPU_MIX_CHUNK];
// The finishing passes: CD audio at its volumes, reverb input per sample,
// and the reverb steps' inputs and outputs (one step per two samples).
s32 s_cd_mix_l[SPU_MIX_CHUNK], s_cd_mix_r[SPU_MIX_CHUNK];
s32 s_rev_in_l[SPU_MIX_CHUNK], s_rev_in_r[SPU_MIX_CHUNK];
s32 s_step_in[SPU_MIX_CHUNK / 2 + 1][2], s_step_out[SPU_MIX_CHUNK / 2 + 1][2];

s32 mul15(s32 a, s32 b) { return (a * b) >> 15; }

SpuChunk chunk_setup(u32 n) {
    const u16* r = g_spu.regs;
    SpuChunk c{};
    c.n = n;
    c.control = r[REG_CONTROL];
    c.cd_vol_l = (s16)r[REG_CD_VOL_L];
    c.cd_vol_r = (s16)r[REG_CD_VOL_R];
    c.reverb_mask = r[REG_REVERB_ON_LO] | ((u64)(r[REG_REVERB_ON_HI] & 0xFF) << 16);
    c.noise_mask = r[REG_NOISE_LO] | ((u64)(r[REG_NOISE_HI] & 0xFF) << 16);
    c.voices = g_spu.plugins ? SPU_ALL_VOICES : SPU_GUEST_VOICES;
    for (u32 i = 0; g_spu.plugins && i < SPU_GUEST_VOICES; ++i) {
        if (g_spu.plugin_mode[i] & 1) c.noise_mask |= 1ull << (SPU_GUEST_VOICES + i);
        if (g_spu.plugin_mode[i] & 2) c.reverb_mask |= 1ull << (SPU_GUEST_VOICES + i);
    }
    if (c.control & CTRL_ENABLE)
        for (u32 v = 0; v < c.voices && !c.any_active; ++v) c.any_active = g_spu.voice[v].active != 0;
    // The capture buffers cover units 0-0x1FF; another IRQ address cannot match them.
    c.capture_irq = (c.control & CTRL_IRQ_ENABLE) && r[REG_IRQ_ADDRESS] < 0x200;
    c.shadow = spu_shadow_is_enabled();
    return c;
}

// The noise generator steps its timer every sample and its level only when
// the timer runs out: it runs from one level change to the next. Voices in
// noise mode play the level before the sample's own noise step.
void run_noise(const SpuChunk& c) {
    const s32 step = 4 + ((c.control >> 8) & 3);
    const s32 period = (s32)(0x20000u >> ((c.control >> 10) & 0xF));
    u32 level = g_spu.noise_level;
    s32 timer = g_spu.noise_timer;
    for (u32 i = 0; i < c.n;) {
        const u32 until_change = timer >= 0 ? (u32)(timer / step) + 1 : 1;   // samples
        const u32 run = std::min(until_change, c.n - i);
        if (c.any_active) std::fill(g_spu_sums.noise + i, g_spu_sums.noise + i + run, (s16)level);   // only voices read it
        timer -= (s32)run * step;
        i += run;
        if (timer < 0) {
            const u32 bit = ((level >> 15) ^ (level >> 12) ^ (level >> 11) ^ (level >> 10) ^ 1) & 1;
            level = ((level << 1) | bit) & 0xFFFF;
            timer += period;
            if (timer < 0) timer += period;
        }
    }
    g_spu.noise_level = (u16)level;
    g_spu.noise_timer = timer;
}

// The noise generator, the main volume sweeps and the CD frames depend only
// on themselves: run them over the chunk first. Each sample uses the main
// volume before its sweep step.
void prepare_inputs(const SpuChunk& c) {
    run_noise(c);
    const u16 main_l = g_spu.regs[REG_MAIN_VOL_L], main_r = g_spu.regs[REG_MAIN_VOL_R];
    if (!((main_l | main_r) & SWEEP_MODE)) {   // fixed: the same for every sample
        std::fill(s_main_l, s_main_l + c.n, spu_volume_now(main_l, g_spu.main[0]));
        std::fill(s_main_r, s_main_r + c.n, spu_volume_now(main_r, g_spu.main[1]));
    } else {
        for (u32 i = 0; i < c.n; ++i) {
            s_main_l[i] = spu_volume_now(main_l, g_spu.main[0]);
            s_main_r[i] = spu_volume_now(main_r, g_spu.main[1]);
            spu_sweep_step(g_spu.main[0], main_l);
            spu_sweep_step(g_spu.main[1], main_r);
        }
    }
    // One CD frame per sample, silence once the ring runs dry.
    const u32 got = spu_cdaudio_take(s_cd, c.n);
    std::memset(s_cd + got, 0, (c.n - got) * sizeof s_cd[0]);
    if (!c.any_active) return;   // the voice sums are not read
    std::memset(g_spu_sums.dry_l, 0, c.n * sizeof(s32));
    std::memset(g_spu_sums.dry_r, 0, c.n * sizeof(s32));
    std::memset(g_spu_sums.rev_l, 0, c.n * sizeof(s32));
    std::memset(g_spu_sums.rev_r, 0, c.n * sizeof(s32));
    std::memset(g_spu_sums.voice1, 0, c.n * sizeof(s16));
    std::memset(g_spu_sums.voice3, 0, c.n * sizeof(s16));
}

// The rest of samples [from, to) once the voices are in their sums: CD
// audio, capture buffers, reverb at half rate and the output, in passes:
// the capture writes of the samples, then their reverb steps, then the
// output. That keeps the console's order while no reverb access can meet a
// capture buffer; otherwise the caller passes one sample at a time. Without
// VOICES (no voice was active) the voice sums are all 0 and are not read.
template <bool VOICES>
void finish_samples(const SpuChunk& c, u32 from, u32 to) {
    const bool cd_on = c.control & CTRL_CD_ENABLE, cd_reverb = cd_on && (c.control & CTRL_CD_REVERB);
    // CD audio at its volumes, and into the reverb input.
    const s32 cd_vol_l = c.cd_vol_l, cd_vol_r = c.cd_vol_r;
    for (u32 i = from; i < to; ++i) {
        const s32 cd_l = (s16)(u16)s_cd[i], cd_r = (s16)(u16)(s_cd[i] >> 16);
        s_cd_mix_l[i] = mul15(cd_vol_l, cd_l);
        s_cd_mix_r[i] = mul15(cd_vol_r, cd_r);
        s_rev_in_l[i] = (VOICES ? g_spu_sums.rev_l[i] : 0) + (cd_reverb ? s_cd_mix_l[i] : 0);
        s_rev_in_r[i] = (VOICES ? g_spu_sums.rev_r[i] : 0) + (cd_reverb ? s_cd_mix_r[i] : 0);
    }
    // The capture buffers: CD audio as it came, voices 1 and 3 enveloped.
    const bool capture_irq = c.capture_irq;
    u32 pos = g_spu.capture_position;
    for (u32 i = from; i < to; ++i) {
        const u32 at[4] = {CAPTURE_CD_L + pos, CAPTURE_CD_R + pos, CAPTURE_VOICE1 + pos, CAPTURE_VOICE3 + pos};
        const u16 value[4] = {(u16)s_cd[i], (u16)(s_cd[i] >> 16), VOICES ? (u16)g_spu_sums.voice1[i] : (u16)0,
                              VOICES ? (u16)g_spu_sums.voice3[i] : (u16)0};
        for (int k = 0; k < 4; ++k) {
            if (capture_irq) spu_irq_test(at[k], 2);
            spu_ram_put16(at[k], value[k]);
        }
        pos = (pos + 2) & 0x3FF;
    }
    g_spu.capture_position = pos;

    // The reverb runs every second sample on the average of two samples'
    // input; its output is spread the same way.
    const u8 first_phase = g_spu.reverb_phase;
    u8 phase = first_phase;
    s32 stored_l = g_spu.reverb_in_l, stored_r = g_spu.reverb_in_r;
    u32 steps = 0;
    for (u32 i = from; i < to; ++i, phase ^= 1) {
        if (phase == 0) {
            stored_l = s_rev_in_l[i];
            stored_r = s_rev_in_r[i];
        } else {
            s_step_in[steps][0] = spu_clamp16((stored_l + s_rev_in_l[i]) >> 1);
            s_step_in[steps][1] = spu_clamp16((stored_r + s_rev_in_r[i]) >> 1);
            ++steps;
        }
    }
    g_spu.reverb_in_l = stored_l;
    g_spu.reverb_in_r = stored_r;
    g_spu.reverb_phase = phase;
    s32 out_l = g_spu.reverb_out_l, out_r = g_spu.reverb_out_r;
    spu_reverb_run_steps(s_step_in, s_step_out, steps, c.control & CTRL_REVERB_WRITE);

    phase = first_phase;
    u32 k = 0;
    for (u32 i = from; i < to; ++i, phase ^= 1) {
        s32 rev_l = out_l, rev_r = out_r;
        if (phase != 0) {
            out_l = s_step_out[k][0];
            out_r = s_step_out[k][1];
            ++k;
            rev_l = (rev_l + out_l) >> 1;
            rev_r = (rev_r + out_r) >> 1;
        }
        s32 mix_l = rev_l, mix_r = rev_r;
        if (VOICES) {
            mix_l += g_spu_sums.dry_l[i];
            mix_r += g_spu_sums.dry_r[i];
        }
        if (cd_on) {
            mix_l += s_cd_mix_l[i];
            mix_r += s_cd_mix_r[i];
        }
        s_mix[i][0] = (s16)spu_clamp16(mul15(spu_clamp16(mix_l), s_main_l[i]));
        s_mix[i][1] = (s16)spu_clamp16(mul15(spu_clamp16(mix_r), s_main_r[i]));
    }
}

// The finishing of a whole chunk, in one piece unless reverb accesses can
// meet the capture buffers (a work area starting below 0x1000).
template <bool VOICES>
void finish_chunk(const SpuChunk& c) {
    if ((u32)g_spu.regs[REG_REVERB_BASE] * 8 >= CAPTURE_END) {
        finish_samples<VOICES>(c, 0, c.n);
        return;
    }
    for (u32 i = 0; i < c.n; ++i) finish_samples<VOICES>(c, i, i + 1);
}

// The shadow mixer's records take the main volume each sample used.
void shadow_main_volumes(const SpuChunk& c) {
    for (u32 i = 0; i < c.n; ++i) {
        SpuShadowRecord& r = g_spu_shadow_records[i];
        r.main_l = (s16)(s_main_l[i] >> 1);
        r.main_r = (s16)(s_main_r[i] >> 1);
        r.spu_enabled = 1;
    }
}

void mix_chunk(const SpuChunk& c) {
    if (!c.any_active) {
        finish_chunk<false>(c);
        return;
    }
    if (spu_voices_may_read_chunk_writes(c)) {
        // Keep the console's order: each sample's voices read before its writes.
        for (u32 i = 0; i < c.n; ++i) {
            spu_voices_sample(c, i);
            finish_samples<true>(c, i, i + 1);
        }
    } else {
        spu_voices_chunk(c);
        finish_chunk<true>(c);
    }
}

void produce_chunk(u32 n) {
    const SpuChunk c = chunk_setup(n);
    if (c.shadow) spu_shadow_begin_chunk(n);
    if (!(c.control & CTRL_ENABLE)) {   // everything stands still
        std::memset(s_mix, 0, n * sizeof s_mix[0]);
        audio_meter_feed_silence(AUDIO_METER_VOICES, n);
        return;
    }
    prepare_inputs(c);
    if (c.shadow) shadow_main_volumes(c);
    spu_reverb_prepare();
    mix_chunk(c);
    if (c.any_active) audio_meter_feed_sums(AUDIO_METER_VOICES, g_spu_sums.dry_l, g_spu_sums.dry_r, n);
    else audio_meter_feed_silence(AUDIO_METER_VOICES, n);
}

void ring_append(const s16 (*frames)[2], u32 n) {
    if (n >= SPU_OUTPUT_FRAMES) {   // only the newest ring-full survives
        frames += n - SPU_OUTPUT_FRAMES;
        n = SPU_OUTPUT_FRAMES;
        s_ring_read = s_ring_count = 0;
    }
    const u32 over = s_ring_count + n > SPU_OUTPUT_FRAMES ? s_ring_count + n - SPU_OUTPUT_FRAMES : 0;
    s_ring_read = (s_ring_read + over) & RING_MASK;
    s_ring_count -= over;
    const u32 at = (s_ring_read + s_ring_count) & RING_MASK;
    const u32 first = std::min(n, SPU_OUTPUT_FRAMES - at);
    std::memcpy(s_ring[at], frames, first * sizeof s_ring[0]);
    std::memcpy(s_ring[0], frames + first, (n - first) * sizeof s_ring[0]);
    s_ring_count += n;
}

}  // namespace

void spu_catch_up(void) {
    const u64 now = clock_now();
    if (!g_spu.anchored) {
        g_spu.clock_last = now;
        g_spu.anchored = true;
    }
    if (now < g_spu.clock_last) {   // the guest clock was set back
        g_spu.clock_last = now;
        return;
    }
    const u64 elapsed = now - g_spu.clock_last;
    if (elapsed < SPU_SAMPLE_PERIOD || g_spu.busy) return;
    g_spu.busy = true;
    const u64 samples = elapsed / SPU_SAMPLE_PERIOD;
    const u64 start = g_spu.clock_last;
    g_spu.clock_last += samples * SPU_SAMPLE_PERIOD;   // the remainder waits for the next call
    const bool withhold = s_pause_query && s_pause_query(elapsed, samples, start);
    for (u64 left = samples; left;) {
        const u32 n = (u32)std::min<u64>(left, SPU_MIX_CHUNK);
        produce_chunk(n);
        spu_shadow_process(&s_mix[0][0], n);
        if (!withhold) {
            audio_meter_feed(AUDIO_METER_SPU, &s_mix[0][0], n);
            ring_append(s_mix, n);
        }
        left -= n;
    }
    g_spu.busy = false;
}

void audio_set_pause_query(SpuPauseQuery query) { s_pause_query = query; }

u32 spu_read_output(s16* frames, u32 n) {
    n = std::min(n, s_ring_count);
    if (n == 0) return 0;
    const u32 first = std::min(n, SPU_OUTPUT_FRAMES - s_ring_read);
    std::memcpy(frames, s_ring[s_ring_read], first * sizeof s_ring[0]);
    std::memcpy(frames + 2 * first, s_ring[0], (n - first) * sizeof s_ring[0]);
    spu_drop_output(n);
    return n;
}

u32 spu_output_available(void) { return s_ring_count; }

void spu_drop_output(u32 n) {
    n = std::min(n, s_ring_count);
    s_ring_read = (s_ring_read + n) & RING_MASK;
    s_ring_count -= n;
}

void spu_flush_output(void) { s_ring_read = s_ring_count = 0; }

void spu_mix_reset(void) {
    std::memset(s_ring, 0, sizeof s_ring);
    spu_flush_output();
}
