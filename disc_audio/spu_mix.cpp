// SPU catch-up and mixing: one stereo sample per 768 guest cycles, made in
// chunks of up to 2,048 into a fixed buffer and appended to the output ring.
//
// Per sample, in order: main volume, voice sweeps and voices (dry and reverb
// sums), one CD audio frame, the capture buffers, noise, reverb at half
// rate, and the output with the main volume.
#include <algorithm>
#include <cstring>

#include "core/clock.h"
#include "disc_audio/spu_internal.h"
#include "disc_audio/spu_shadow.h"

namespace {

// The size is checked to be a power of two, so a mask can wrap ring positions.
constexpr u32 RING_MASK = SPU_OUTPUT_FRAMES - 1;
static_assert((SPU_OUTPUT_FRAMES & RING_MASK) == 0);

// Capture buffers at the start of sound RAM: CD left, CD right, voice 1, voice 3.
constexpr u32 CAPTURE_CD_L = 0x000, CAPTURE_CD_R = 0x400, CAPTURE_VOICE1 = 0x800, CAPTURE_VOICE3 = 0xC00;

// Frames are left, right pairs. s_ring_read is the oldest queued frame and s_ring_count the number
// held; the write position is derived from the two, so both must change together.
s16 s_ring[SPU_OUTPUT_FRAMES][2];
u32 s_ring_read, s_ring_count;
s16 s_mix[SPU_MIX_CHUNK][2];
SpuPauseQuery s_pause_query;

// What the mixer reads once at the start of a chunk.
struct ChunkSetup {
    u16 control;
    s32 cd_vol_l, cd_vol_r;
    u64 reverb_mask, noise_mask;   // bit per voice 0-47
    u32 voices;                    // 24, or 48 with plug-in voices
    bool any_active;
};

struct Sums {
    s32 dry_l = 0, dry_r = 0, rev_l = 0, rev_r = 0, voice1 = 0, voice3 = 0;
};

// Fixed-point product with 15 fraction bits: 0x4000 x 0x4000 gives 0x2000. Two 16-bit factors
// cannot overflow the 32-bit product.
s32 mul15(s32 a, s32 b) { return (a * b) >> 15; }

ChunkSetup chunk_setup(void) {
    const u16* r = g_spu.regs;
    ChunkSetup c{};
    c.control = r[REG_CONTROL];
    c.cd_vol_l = (s16)r[REG_CD_VOL_L];
    c.cd_vol_r = (s16)r[REG_CD_VOL_R];
    // The high register supplies voices 16-23. Its upper byte is masked off because bits 24 and up
    // belong to the plug-in voices.
    c.reverb_mask = r[REG_REVERB_ON_LO] | ((u64)(r[REG_REVERB_ON_HI] & 0xFF) << 16);
    c.noise_mask = r[REG_NOISE_LO] | ((u64)(r[REG_NOISE_HI] & 0xFF) << 16);
    c.voices = g_spu.plugins ? SPU_ALL_VOICES : SPU_GUEST_VOICES;
    // Plug-in voice i has bit 24 + i; bit 0 of its mode selects noise, bit 1 reverb.
    for (u32 i = 0; g_spu.plugins && i < SPU_GUEST_VOICES; ++i) {
        if (g_spu.plugin_mode[i] & 1) c.noise_mask |= 1ull << (SPU_GUEST_VOICES + i);
        if (g_spu.plugin_mode[i] & 2) c.reverb_mask |= 1ull << (SPU_GUEST_VOICES + i);
    }
    if (c.control & CTRL_ENABLE)
        for (u32 v = 0; v < c.voices && !c.any_active; ++v) c.any_active = g_spu.voice[v].active != 0;
    return c;
}

void mix_voices(const ChunkSetup& c, Sums* s) {
    // Every voice's sweeps move first, inactive voices included, so a voice is heard at its volume
    // after this sample's step.
    for (u32 v = 0; v < c.voices; ++v) {
        const u16* r = spu_voice_regs(v);
        spu_sweep_step(g_spu.volume[v][0], r[VREG_VOL_L]);
        spu_sweep_step(g_spu.volume[v][1], r[VREG_VOL_R]);
    }
    for (u32 v = 0; v < c.voices; ++v) {
        if (!g_spu.voice[v].active) continue;
        const s32 e = spu_voice_step(v, (c.noise_mask >> v) & 1);
        const u16* r = spu_voice_regs(v);
        const s32 l = mul15(e, spu_volume_now(r[VREG_VOL_L], g_spu.volume[v][0]));
        const s32 rr = mul15(e, spu_volume_now(r[VREG_VOL_R], g_spu.volume[v][1]));
        s->dry_l += l;
        s->dry_r += rr;
        if ((c.reverb_mask >> v) & 1) {
            s->rev_l += l;
            s->rev_r += rr;
        }
        // Captured with the envelope but before the volumes. An inactive voice leaves 0 here,
        // which is captured as silence.
        if (v == 1) s->voice1 = e;
        if (v == 3) s->voice3 = e;
    }
}

void capture(s32 cd_l, s32 cd_r, const Sums& s) {
    const u32 p = g_spu.capture_position;
    const u32 at[4] = {CAPTURE_CD_L + p, CAPTURE_CD_R + p, CAPTURE_VOICE1 + p, CAPTURE_VOICE3 + p};
    const s32 value[4] = {cd_l, cd_r, s.voice1, s.voice3};
    for (int i = 0; i < 4; ++i) {
        spu_irq_test(at[i], 2);
        spu_ram_put16(at[i], (u16)value[i]);
    }
    // The position steps by 2 bytes and wraps at 0x400, so each buffer holds 512 samples: after
    // 0x3FE the next write is at 0.
    g_spu.capture_position = (p + 2) & 0x3FF;
}

void noise_step(u16 control) {
    const u32 step = (control >> 8) & 3, shift = (control >> 10) & 0xF;
    // The timer loses 4 to 7 per sample; the level shifts only when it falls below zero.
    g_spu.noise_timer -= (s32)(4 + step);
    if (g_spu.noise_timer >= 0) return;
    const u32 l = g_spu.noise_level;
    const u32 bit = ((l >> 15) ^ (l >> 12) ^ (l >> 11) ^ (l >> 10) ^ 1) & 1;
    g_spu.noise_level = (u16)((l << 1) | bit);
    const s32 period = (s32)(0x20000u >> shift);
    g_spu.noise_timer += period;
    // At shift 15 the period is only 4, less than the largest decrement: a timer of 0 falls to -7,
    // the first reload gives -3 and this one 1.
    if (g_spu.noise_timer < 0) g_spu.noise_timer += period;
}

// The reverb runs every second sample on the average of two samples' input;
// its output is spread the same way.
void reverb_contribution(u16 control, const Sums& s, s32* out_l, s32* out_r) {
    // First sample of a pair: keep its input and repeat the last reverb result. The second runs
    // the step and answers the midpoint of old and new, so going from 100 to 200 is heard as 150,
    // then 200.
    if (g_spu.reverb_phase == 0) {
        g_spu.reverb_in_l = s.rev_l;
        g_spu.reverb_in_r = s.rev_r;
        *out_l = g_spu.reverb_out_l;
        *out_r = g_spu.reverb_out_r;
    } else {
        const s32 in_l = spu_clamp16((g_spu.reverb_in_l + s.rev_l) >> 1);
        const s32 in_r = spu_clamp16((g_spu.reverb_in_r + s.rev_r) >> 1);
        // Saved before the step, which overwrites both outputs.
        const s32 old_l = g_spu.reverb_out_l, old_r = g_spu.reverb_out_r;
        spu_reverb_step(in_l, in_r, control & CTRL_REVERB_WRITE);
        *out_l = (old_l + g_spu.reverb_out_l) >> 1;
        *out_r = (old_r + g_spu.reverb_out_r) >> 1;
    }
    g_spu.reverb_phase ^= 1;
}

// The inner clamp keeps the product within 32 bits however many voices were summed; the outer one
// catches -0x8000 x -0x8000, which would give 0x8000.
s16 output(s32 mix, s32 volume) { return (s16)spu_clamp16(mul15(spu_clamp16(mix), volume)); }

void mix_sample(const ChunkSetup& c, s16* frame) {
    const u16* r = g_spu.regs;
    // Read before the sweep step, so unlike a voice volume, the main volume takes effect one
    // sample after it moves.
    const s32 main_l = spu_volume_now(r[REG_MAIN_VOL_L], g_spu.main[0]);
    const s32 main_r = spu_volume_now(r[REG_MAIN_VOL_R], g_spu.main[1]);
    spu_sweep_step(g_spu.main[0], r[REG_MAIN_VOL_L]);
    spu_sweep_step(g_spu.main[1], r[REG_MAIN_VOL_R]);

    Sums s;
    if (c.any_active) mix_voices(c, &s);

    s32 cd_l = 0, cd_r = 0;
    spu_cdaudio_pop(&cd_l, &cd_r);   // taken whether or not CD audio is enabled
    const s32 cd_mix_l = mul15(c.cd_vol_l, cd_l), cd_mix_r = mul15(c.cd_vol_r, cd_r);
    if ((c.control & CTRL_CD_ENABLE) && (c.control & CTRL_CD_REVERB)) {
        s.rev_l += cd_mix_l;
        s.rev_r += cd_mix_r;
    }
    // Takes the CD samples before the CD volume, and even while CD audio is disabled.
    capture(cd_l, cd_r, s);
    // Runs after the voices, so they hear the new noise level from the next sample on.
    noise_step(c.control);

    s32 rev_l, rev_r;
    reverb_contribution(c.control, s, &rev_l, &rev_r);
    s32 mix_l = rev_l + s.dry_l, mix_r = rev_r + s.dry_r;
    if (c.control & CTRL_CD_ENABLE) {
        mix_l += cd_mix_l;
        mix_r += cd_mix_r;
    }
    frame[0] = output(mix_l, main_l);
    frame[1] = output(mix_r, main_r);
}

void produce_chunk(u32 n) {
    const ChunkSetup c = chunk_setup();
    if (!(c.control & CTRL_ENABLE)) {   // everything stands still
        // Silent frames are still produced, so the output keeps pace with the guest clock.
        std::memset(s_mix, 0, n * sizeof s_mix[0]);
        return;
    }
    for (u32 i = 0; i < n; ++i) mix_sample(c, s_mix[i]);
}

void ring_append(const s16 (*frames)[2], u32 n) {
    if (n >= SPU_OUTPUT_FRAMES) {   // only the newest ring-full survives
        frames += n - SPU_OUTPUT_FRAMES;
        n = SPU_OUTPUT_FRAMES;
        s_ring_read = s_ring_count = 0;
    }
    // Makes room by dropping the oldest frames: with space for 100 and n = 300, the read position
    // moves on by 200.
    const u32 over = s_ring_count + n > SPU_OUTPUT_FRAMES ? s_ring_count + n - SPU_OUTPUT_FRAMES : 0;
    s_ring_read = (s_ring_read + over) & RING_MASK;
    s_ring_count -= over;
    const u32 at = (s_ring_read + s_ring_count) & RING_MASK;
    // Copies up to the end of the ring, then the rest to its start; the second copy is empty when
    // nothing wraps.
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
    // A nested call during mixing stops here and leaves the elapsed time for a later call.
    if (elapsed < SPU_SAMPLE_PERIOD || g_spu.busy) return;
    g_spu.busy = true;
    const u64 samples = elapsed / SPU_SAMPLE_PERIOD;
    const u64 start = g_spu.clock_last;
    // Advanced before mixing and by whole samples only: 2,000 elapsed cycles make 2 samples and
    // leave 464.
    g_spu.clock_last += samples * SPU_SAMPLE_PERIOD;   // the remainder waits for the next call
    // Asked once per catch-up. Withheld samples are still mixed, so voices, reverb and CD audio
    // advance, but their frames never reach the ring.
    const bool withhold = s_pause_query && s_pause_query(elapsed, samples, start);
    for (u64 left = samples; left;) {
        const u32 n = (u32)std::min<u64>(left, SPU_MIX_CHUNK);
        produce_chunk(n);
        // Must come before the append, since it may replace the chunk in place.
        spu_shadow_process(&s_mix[0][0], n);
        if (!withhold) ring_append(s_mix, n);
        left -= n;
    }
    g_spu.busy = false;
}

void audio_set_pause_query(SpuPauseQuery query) { s_pause_query = query; }

// Answers the frames copied, fewer than asked when the ring runs short; the buffer needs two
// values per frame.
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
    // Limited to what is queued, so the count cannot wrap below zero.
    n = std::min(n, s_ring_count);
    s_ring_read = (s_ring_read + n) & RING_MASK;
    s_ring_count -= n;
}

void spu_flush_output(void) { s_ring_read = s_ring_count = 0; }

// Clears only the output ring; the pause query stays installed.
void spu_mix_reset(void) {
    std::memset(s_ring, 0, sizeof s_ring);
    spu_flush_output();
}
