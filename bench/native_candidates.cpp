// The validity check of a native candidate with 16 ranges whose pages saw
// no store: one page-store sum per range, no hashing. Aim: under 40 ns.
// The reference, timed in the same run, is the same check when a state
// load forces the CRC and code-shape pass over the same ranges.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/bus/memory.h"
#include "native_tier/cache/candidate_table.h"
#include "platform/hash_crc32.h"

namespace {

void native_fn(CpuContext*) {}

// 16 ranges of 64 bytes (NOP words ending in JR RA; NOP), one per page.
i32 setup() {
    mem_reset_with_blank_bios();
    native_candidates_reset();
    native_candidates_set_booted(true);
    u32 starts[16], lengths[16];
    u32 crc = 0xFFFFFFFFu;
    for (int i = 0; i < 16; ++i) {
        const u32 offset = 0x20000 + (u32)i * 0x1000;
        u8* code = mem_get_ram() + offset;
        std::memset(code, 0, 64);
        const u32 jr_ra = 0x03E00008u;
        std::memcpy(code + 56, &jr_ra, 4);
        starts[i] = 0x80000000u | offset;
        lengths[i] = 64;
        crc = crc32_update(crc, code, 64);
    }
    return native_register_candidate(starts[0], native_fn, starts, lengths, 16, ~crc, 0, 2);
}

void BM_ValidityCheckNoStore(benchmark::State& state) {
    const i32 c = setup();
    for (auto _ : state) benchmark::DoNotOptimize(native_candidate_check(c));
    if (!native_candidate_check(c)) state.SkipWithError("the candidate is not valid");
}
BENCHMARK(BM_ValidityCheckNoStore);

void BM_ValidityCheckAfterStateLoad(benchmark::State& state) {
    const i32 c = setup();
    for (auto _ : state) {
        native_candidates_invalidate_all();
        benchmark::DoNotOptimize(native_candidate_check(c));
    }
}
BENCHMARK(BM_ValidityCheckAfterStateLoad);

}  // namespace
