// SPU mixing speed: one guest second (44,100 samples) per iteration, caught
// up once per 60 Hz frame as the host frame pump does, with CD audio pushed
// a sector (588 frames) at a time. The "x_realtime" counter is guest
// seconds per host second.
//   Voices24: all 24 voices looping with envelopes, reverb writing, CD input.
//   VoicesOff: the same with no voice keyed on.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/time/clock.h"
#include "disc_audio/spu/spu.h"

namespace {

constexpr u32 SAMPLES_PER_SECOND = 44100;
constexpr u32 FRAME_SAMPLES = 735;   // one 60 Hz frame
constexpr u32 CD_SECTOR_FRAMES = 588;

void wr(u32 address, u16 value) { spu_write_register(address, value); }

// Four ADPCM blocks per voice, the last looping back to the second, with
// varied filters and shifts so decoding is not trivial.
void upload_voice_data(u32 voice) {
    wr(0x1F801DA6, (u16)((0x10000 + voice * 64) / 8));
    for (u32 b = 0; b < 4; ++b) {
        const u8 header = (u8)(((voice + b) % 5) << 4 | (2 + (voice + b) % 8));
        const u8 flags = b == 1 ? 0x04 : b == 3 ? 0x03 : 0x00;
        wr(0x1F801DA8, (u16)(header | flags << 8));
        for (u32 i = 0; i < 7; ++i) wr(0x1F801DA8, (u16)(0x1F2E * (i + 1) + voice * 0x0313 + b * 0x2101));
    }
}

void setup_reverb(void) {
    wr(0x1F801DA2, 0xE000);   // 64 KiB work area
    const u16 regs[32] = {0x00E3, 0x00A9, 0x6F60, 0x4FA8, 0xBCE0, 0x4510, 0xBEF0, 0xB4C0, 0x5280, 0x4EC0,
                          0x0904, 0x076B, 0x0824, 0x065F, 0x07A2, 0x0616, 0x076C, 0x05ED, 0x05EC, 0x042E,
                          0x050F, 0x0305, 0x0462, 0x02B7, 0x042F, 0x0265, 0x0264, 0x01B2, 0x0100, 0x0080,
                          0x8000, 0x8000};
    for (u32 i = 0; i < 32; ++i) wr(0x1F801DC0 + 2 * i, regs[i]);
    wr(0x1F801D84, 0x3000);
    wr(0x1F801D86, 0x3000);
}

void setup(bool voices) {
    cycle_counter = 0;
    cycle_batch = 0;
    spu_reset();
    spu_catch_up();
    for (u32 v = 0; v < 24 && voices; ++v) upload_voice_data(v);
    wr(0x1F801DAA, 0xC085);   // on, reverb writes, CD into reverb, CD on
    wr(0x1F801D80, 0x3FFF);
    wr(0x1F801D82, 0x3FFF);
    wr(0x1F801DB0, 0x6000);
    wr(0x1F801DB2, 0x6000);
    setup_reverb();
    if (!voices) return;
    for (u32 v = 0; v < 24; ++v) {
        const u32 r = 0x1F801C00 + 16 * v;
        wr(r + 0, (u16)(0x1000 + v * 0x80));
        wr(r + 2, 0x3FFF);
        if (v & 1) wr(r + 2, 0x8000 | 0x4000 | 0x2000 | 0x48);   // a slow exponential fade
        wr(r + 4, (u16)(0x0400 + v * 0x0171));
        wr(r + 6, (u16)((0x10000 + v * 64) / 8));
        wr(r + 8, 0x38F7);
        wr(r + 10, (u16)(0x1FC0 | (v & 0x1F)));   // sustain held
    }
    wr(0x1F801D98, 0xFFFF);
    wr(0x1F801D9A, 0x00FF);
    wr(0x1F801D94, 0x0001);   // one noise voice
    wr(0x1F801D88, 0xFFFF);
    wr(0x1F801D8A, 0x00FF);
}

void run_guest_second(const std::vector<u32>& cd) {
    u32 cd_due = 0;
    for (u32 done = 0; done < SAMPLES_PER_SECOND; done += FRAME_SAMPLES) {
        cycle_counter += (u64)FRAME_SAMPLES * SPU_SAMPLE_PERIOD;
        spu_catch_up();
        for (cd_due += FRAME_SAMPLES; cd_due >= CD_SECTOR_FRAMES; cd_due -= CD_SECTOR_FRAMES)
            cdaudio_push_frames(cd.data(), CD_SECTOR_FRAMES);
        spu_drop_output(spu_output_available());
    }
}

void bench_spu(benchmark::State& state, bool voices) {
    setup(voices);
    std::vector<u32> cd(CD_SECTOR_FRAMES);
    for (u32 i = 0; i < CD_SECTOR_FRAMES; ++i) cd[i] = (i * 97) ^ (i << 20);
    for (auto _ : state) run_guest_second(cd);
    state.counters["x_realtime"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}

void BM_SpuVoices24(benchmark::State& state) { bench_spu(state, true); }
void BM_SpuVoicesOff(benchmark::State& state) { bench_spu(state, false); }

BENCHMARK(BM_SpuVoices24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpuVoicesOff)->Unit(benchmark::kMillisecond);

}  // namespace
