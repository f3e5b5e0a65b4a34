// SPU state chunks. The state chunk, little-endian and packed:
//
//      0  512  register file, 256 u16 (0x1F801C00-0x1F801DFF)
//    512  2736 voice records of voices 0-23, 114 bytes each (below)
//   3248  4    transfer address (byte address, even, below 0x80000)
//   3252  4    key-on count
//   3256  4    voice-end flags (bits 0-23)
//   3260  4    key-on latch (first word low)      3264  4  key-off latch
//   3268  1    IRQ flag (0 or 1)
//   3269  2    noise level                        3271  4  noise timer (s32, |t| < 0x40000)
//   3275  4    reverb buffer address (inside the work area, even)
//   3279  1    reverb half-rate phase (0 or 1)
//   3280  16   reverb stored input left, right, output left, right (s32,
//              outputs -0x8000..0x8000)
//   3296  4    capture position (even, 0..0x3FE)
//   3300  2+4  current main volume left (s16) and its sweep counter
//   3306  2+4  the same, right
//   3312  3144 only with plug-in voices: per plug-in voice 0-23 its 16-byte
//              setup (8 u16), its mode (0..3) and the record of voice 24 + n
//   3312 or 6456  4  guest cycles since the last produced sample (optional)
//
// Voice record: 0 active | 4 current address | 8 repeat address (both
// multiples of 16 below 0x80000) | 12 sample source | 16 bound source (both
// 0..31) | 20 decoded block, 28 s16 | 76 history, 3 s16 oldest first |
// 82 sample index (0..28) | 86 pitch counter | 90 ADPCM s1 | 92 s2 |
// 94 flags of the last block | 95 envelope level | 97 envelope counter |
// 101 envelope phase (0..3) | 102 volume left (s16) | 104 its sweep counter |
// 108 volume right | 110 its sweep counter.
#include "disc_audio/spu/spu_state.h"

#include <cstring>

#include "core/time/clock.h"
#include "platform/le_bytes.h"
#include "platform/hash_crc32.h"
#include "disc_audio/spu/spu_internal.h"

namespace {

constexpr u32 VOICE_RECORD = 114;
constexpr u32 OFF_VOICES = 2 * SPU_REG_COUNT;                             // 512
constexpr u32 OFF_TAIL = OFF_VOICES + SPU_GUEST_VOICES * VOICE_RECORD;    // 3248
constexpr u32 OFF_PLUGINS = 3312;
constexpr u32 PLUGIN_RECORD = 16 + 1 + VOICE_RECORD;                      // 131
constexpr u32 OFF_PLUGINS_END = OFF_PLUGINS + SPU_GUEST_VOICES * PLUGIN_RECORD;   // 6456
static_assert(OFF_TAIL == 3248 && OFF_PLUGINS_END == SPU_STATE_SIZE_PLUGINS_OLD);

constexpr u32 MAX_SOURCE = 31;   // plug-in slots 1..31, 0 = sound RAM
constexpr u32 CAPTURE_LAST = 0x3FE;
// The reverb keeps its last input sums, which the voices and CD audio can
// take no further than this. Its outputs are the all-pass output (16-bit)
// times the output volume, so -32,768 x -1.0 reaches +32,768.
constexpr s32 REVERB_INPUT_LIMIT = (s32)(SPU_ALL_VOICES + 1) * 0x8000;
constexpr s32 REVERB_OUTPUT_MAX = 0x8000;
// The noise timer stays below two of its longest periods (0x20000 cycles
// of its count) and above minus one step.
constexpr s32 NOISE_TIMER_LIMIT = 0x40000;

bool block_address_ok(u32 a) { return a < SPU_RAM_BYTES && (a & 15) == 0; }

void put_voice(u8* p, const SpuVoice& v, const SpuSweep* vol) {
    le_put_u32(p + 0, v.active);
    le_put_u32(p + 4, v.address);
    le_put_u32(p + 8, v.repeat_address);
    le_put_u32(p + 12, v.source);
    le_put_u32(p + 16, v.bound_source);
    for (u32 k = 0; k < SPU_BLOCK_SAMPLES; ++k) le_put_u16(p + 20 + 2 * k, (u16)v.decoded[3 + k]);
    for (u32 k = 0; k < 3; ++k) le_put_u16(p + 76 + 2 * k, (u16)v.decoded[k]);
    le_put_u32(p + 82, v.index);
    le_put_u32(p + 86, v.pitch_counter);
    le_put_u16(p + 90, (u16)v.s1);
    le_put_u16(p + 92, (u16)v.s2);
    p[94] = v.flags;
    le_put_u16(p + 95, (u16)v.level);
    le_put_u32(p + 97, v.env_counter);
    p[101] = v.phase;
    le_put_u16(p + 102, (u16)vol[0].value);
    le_put_u32(p + 104, vol[0].counter);
    le_put_u16(p + 108, (u16)vol[1].value);
    le_put_u32(p + 110, vol[1].counter);
}

// Decodes a voice record; false when an address, a source, the sample
// index or the phase could not come from a running SPU.
bool get_voice(const u8* p, SpuVoice* v, SpuSweep* vol) {
    SpuVoice d{};
    d.active = le_get_u32(p + 0);
    d.address = le_get_u32(p + 4);
    d.repeat_address = le_get_u32(p + 8);
    d.source = le_get_u32(p + 12);
    d.bound_source = le_get_u32(p + 16);
    for (u32 k = 0; k < SPU_BLOCK_SAMPLES; ++k) d.decoded[3 + k] = (s16)le_get_u16(p + 20 + 2 * k);
    for (u32 k = 0; k < 3; ++k) d.decoded[k] = (s16)le_get_u16(p + 76 + 2 * k);
    d.index = le_get_u32(p + 82);
    d.pitch_counter = le_get_u32(p + 86);
    d.s1 = (s16)le_get_u16(p + 90);
    d.s2 = (s16)le_get_u16(p + 92);
    d.flags = p[94];
    d.level = (s16)le_get_u16(p + 95);
    d.env_counter = le_get_u32(p + 97);
    d.phase = p[101];
    if (d.source > MAX_SOURCE || d.bound_source > MAX_SOURCE) return false;
    if (!block_address_ok(d.address) || !block_address_ok(d.repeat_address)) return false;
    if (d.index > SPU_BLOCK_SAMPLES || d.phase > PHASE_RELEASE) return false;
    *v = d;
    vol[0] = SpuSweep{(s16)le_get_u16(p + 102), le_get_u32(p + 104)};
    vol[1] = SpuSweep{(s16)le_get_u16(p + 108), le_get_u32(p + 110)};
    return true;
}

void put_tail(u8* p, const SpuCore& s) {
    le_put_u32(p + 0, s.transfer_address);
    le_put_u32(p + 4, s.key_on_count);
    le_put_u32(p + 8, s.end_flags);
    le_put_u32(p + 12, s.key_on_latch);
    le_put_u32(p + 16, s.key_off_latch);
    p[20] = s.irq_flag ? 1 : 0;
    le_put_u16(p + 21, s.noise_level);
    le_put_u32(p + 23, (u32)s.noise_timer);
    le_put_u32(p + 27, s.reverb_address);
    p[31] = s.reverb_phase;
    le_put_u32(p + 32, (u32)s.reverb_in_l);
    le_put_u32(p + 36, (u32)s.reverb_in_r);
    le_put_u32(p + 40, (u32)s.reverb_out_l);
    le_put_u32(p + 44, (u32)s.reverb_out_r);
    le_put_u32(p + 48, s.capture_position);
    le_put_u16(p + 52, (u16)s.main[0].value);
    le_put_u32(p + 54, s.main[0].counter);
    le_put_u16(p + 58, (u16)s.main[1].value);
    le_put_u32(p + 60, s.main[1].counter);
}

bool in_range(s32 v, s32 limit) { return v >= -limit && v < limit; }
bool output_ok(s32 v) { return v >= -REVERB_OUTPUT_MAX && v <= REVERB_OUTPUT_MAX; }

// The fields from the transfer address to the main volumes, checked against
// the register file already decoded into `s` (for the reverb work area).
bool get_tail(const u8* p, SpuCore* s) {
    const u32 transfer = le_get_u32(p + 0), end_flags = le_get_u32(p + 8), reverb = le_get_u32(p + 27);
    const u32 capture = le_get_u32(p + 48);
    const u8 irq = p[20], phase = p[31];
    const s32 in_l = (s32)le_get_u32(p + 32), in_r = (s32)le_get_u32(p + 36);
    const s32 out_l = (s32)le_get_u32(p + 40), out_r = (s32)le_get_u32(p + 44);
    const u32 reverb_base = (u32)s->regs[REG_REVERB_BASE] * 8;
    if (transfer >= SPU_RAM_BYTES || (transfer & 1)) return false;
    if (end_flags >> SPU_GUEST_VOICES) return false;
    if (irq > 1 || phase > 1) return false;
    if (!in_range((s32)le_get_u32(p + 23), NOISE_TIMER_LIMIT)) return false;
    if (reverb < reverb_base || reverb >= SPU_RAM_BYTES || (reverb & 1)) return false;
    if (!in_range(in_l, REVERB_INPUT_LIMIT) || !in_range(in_r, REVERB_INPUT_LIMIT)) return false;
    if (!output_ok(out_l) || !output_ok(out_r)) return false;
    if (capture > CAPTURE_LAST || (capture & 1)) return false;
    s->transfer_address = transfer;
    s->key_on_count = le_get_u32(p + 4);
    s->end_flags = end_flags;
    s->key_on_latch = le_get_u32(p + 12);
    s->key_off_latch = le_get_u32(p + 16);
    s->irq_flag = irq != 0;
    s->noise_level = le_get_u16(p + 21);
    s->noise_timer = (s32)le_get_u32(p + 23);
    s->reverb_address = reverb;
    s->reverb_phase = phase;
    s->reverb_in_l = in_l;
    s->reverb_in_r = in_r;
    s->reverb_out_l = out_l;
    s->reverb_out_r = out_r;
    s->capture_position = capture;
    s->main[0] = SpuSweep{(s16)le_get_u16(p + 52), le_get_u32(p + 54)};
    s->main[1] = SpuSweep{(s16)le_get_u16(p + 58), le_get_u32(p + 60)};
    return true;
}

void clear_plugins(SpuCore* s) {
    for (u32 v = SPU_GUEST_VOICES; v < SPU_ALL_VOICES; ++v) {
        s->voice[v] = SpuVoice{};
        s->volume[v][0] = s->volume[v][1] = SpuSweep{};
    }
    std::memset(s->plugin_setup, 0, sizeof s->plugin_setup);
    std::memset(s->plugin_mode, 0, sizeof s->plugin_mode);
    s->plugins = false;
}

bool get_plugins(const u8* p, SpuCore* s) {
    for (u32 n = 0; n < SPU_GUEST_VOICES; ++n, p += PLUGIN_RECORD) {
        const u32 v = SPU_GUEST_VOICES + n;
        if (p[16] > 3) return false;   // mode: bit 0 noise, bit 1 reverb
        if (!get_voice(p + 17, &s->voice[v], s->volume[v])) return false;
        for (u32 k = 0; k < 8; ++k) s->plugin_setup[n][k] = le_get_u16(p + 2 * k);
        s->plugin_mode[n] = p[16];
    }
    s->plugins = true;
    return true;
}

// The whole chunk into a copy of the SPU; false leaves `next` half-made,
// which the caller then drops.
bool decode(const u8* data, u32 size, SpuCore* next) {
    for (u32 i = 0; i < SPU_REG_COUNT; ++i) next->regs[i] = le_get_u16(data + 2 * i);
    for (u32 v = 0; v < SPU_GUEST_VOICES; ++v)
        if (!get_voice(data + OFF_VOICES + v * VOICE_RECORD, &next->voice[v], next->volume[v])) return false;
    if (!get_tail(data + OFF_TAIL, next)) return false;
    if (size >= SPU_STATE_SIZE_PLUGINS_OLD) return get_plugins(data + OFF_PLUGINS, next);
    clear_plugins(next);
    return true;
}

// The SPU clock after a load: the saved remainder (guest cycles since the
// last sample) is kept, so the next samples fall where they would have.
u64 anchor_clock(const u8* data, u32 size) {
    const u64 now = clock_now();
    if (size != SPU_STATE_SIZE && size != SPU_STATE_SIZE_PLUGINS) return now;
    const u64 f = le_get_u32(data + size - 4) % SPU_SAMPLE_PERIOD;
    return now >= f ? now - f : now;
}

}  // namespace

u32 spu_state_size(void) { return g_spu.plugins ? SPU_STATE_SIZE_PLUGINS : SPU_STATE_SIZE; }

bool spu_state_size_valid(u32 size) {
    return size == SPU_STATE_SIZE || size == SPU_STATE_SIZE_OLD || size == SPU_STATE_SIZE_PLUGINS ||
           size == SPU_STATE_SIZE_PLUGINS_OLD;
}

u32 spu_save_state(u8* out) {
    const u32 size = spu_state_size();
    if (!out) return size;   // only counting: the SPU is left as it is
    spu_catch_up();
    const SpuCore& s = g_spu;
    for (u32 i = 0; i < SPU_REG_COUNT; ++i) le_put_u16(out + 2 * i, s.regs[i]);
    for (u32 v = 0; v < SPU_GUEST_VOICES; ++v) put_voice(out + OFF_VOICES + v * VOICE_RECORD, s.voice[v], s.volume[v]);
    put_tail(out + OFF_TAIL, s);
    u8* p = out + OFF_PLUGINS;
    for (u32 n = 0; s.plugins && n < SPU_GUEST_VOICES; ++n, p += PLUGIN_RECORD) {
        for (u32 k = 0; k < 8; ++k) le_put_u16(p + 2 * k, s.plugin_setup[n][k]);
        p[16] = s.plugin_mode[n];
        put_voice(p + 17, s.voice[SPU_GUEST_VOICES + n], s.volume[SPU_GUEST_VOICES + n]);
    }
    const u64 now = clock_now();
    le_put_u32(p, (u32)(now >= s.clock_last ? now - s.clock_last : 0));   // 0..767 after the catch-up
    return size;
}

bool spu_load_state(const u8* data, u32 size) {
    if (!data || !spu_state_size_valid(size)) return false;
    SpuCore next = g_spu;
    if (!decode(data, size, &next)) return false;
    next.clock_last = anchor_clock(data, size);
    next.anchored = true;
    next.busy = false;
    g_spu = next;
    spu_flush_output();
    return true;
}

bool spu_load_ram(const u8* data, u32 size) {
    if (!data || size != SPU_RAM_BYTES) return false;
    std::memcpy(g_spu_ram, data, SPU_RAM_BYTES);
    return true;
}

void spu_state_crc(SpuStateCrc* out) {
    if (!out) return;
    static u8 chunk[SPU_STATE_SIZE_PLUGINS];
    const u32 size = spu_save_state(chunk);
    out->registers = crc32_compute(chunk, OFF_VOICES);
    out->voices = crc32_compute(chunk + OFF_VOICES, OFF_TAIL - OFF_VOICES);
    out->rest = crc32_compute(chunk + OFF_TAIL, size - OFF_TAIL);
}
