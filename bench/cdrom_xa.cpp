// XA-ADPCM: one stereo 37,800 Hz sector decoded and resampled to 2,352
// frames at 44,100 Hz (the aim is under 50 microseconds), and the same
// sector taken the whole way into the SPU's CD audio ring as a read does.
// The sector's sound groups hold pseudo-random samples under every filter
// and range.
#include <benchmark/benchmark.h>

#include <vector>

#include "disc_audio/disc/cd_sector.h"
#include "disc_audio/cdrom/cdrom.h"
#include "disc_audio/cdrom/cdrom_state.h"
#include "disc_audio/spu/spu.h"

namespace {

std::vector<u8> stereo_sector(void) {
    std::vector<u8> body(2324), raw(2352);
    u32 x = 12345;
    for (u8& b : body) {
        x = x * 1103515245u + 12345u;
        b = (u8)(x >> 16);
    }
    for (int g = 0; g < 18; ++g)
        for (int u = 0; u < 8; ++u) body[128 * g + 4 + u] = (u8)((((g * 8 + u) % 4) << 4) | ((g + u) % 13));
    const u8 sub[4] = {1, 1, 0x64, 0x01};
    cd_sector_build_mode2_form2(raw.data(), 100, sub, body.data());
    return raw;
}

void BM_XaStereoSectorDecodeAndResample(benchmark::State& state) {
    const std::vector<u8> raw = stereo_sector();
    static u32 out[CDROM_XA_MAX_FRAMES];
    for (auto _ : state) {
        benchmark::DoNotOptimize(cdrom_xa_decode_frames(raw.data(), 0x01, out));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_XaStereoSectorDecodeAndResample)->Unit(benchmark::kMicrosecond);

void BM_XaStereoSectorIntoTheRing(benchmark::State& state) {
    const std::vector<u8> raw = stereo_sector();
    spu_reset();
    cdrom_mount_disc(nullptr);
    for (auto _ : state) {
        cdrom_decode_xa_sector(raw.data(), 1, 1, 0x01);
        benchmark::ClobberMemory();
    }
    cdaudio_reset_ring();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_XaStereoSectorIntoTheRing)->Unit(benchmark::kMicrosecond);

}  // namespace
