// A long catch-up must give exactly what the same time does one sample per
// catch-up: the mixer may run each voice over a whole chunk only while no
// voice can read what the chunk writes (capture buffers, reverb work area).
#include "spu_support.h"

namespace {

using namespace spu_test;

struct Scenario {
    const char* what;
    u32 reader_start;   // where voice 5 plays from
};

// Voices 0-7 over a few looping blocks with pitches, a noise voice, a
// sweeping volume, reverb writing over 0x70000.., CD audio; voice 5 reads
// from the scenario's address.
void setup(const Scenario& s) {
    reset();
    std::vector<u8> data;
    for (int b = 0; b < 4; ++b) {
        const std::vector<int> nib = {3, -4, 7, 1, -8, 2, 5, -1, 0, 6, -6, 4, -3, 2,
                                      1, -2, 7, -7, 3, 0, -5, 5, 2, -1, 6, -4, 1, 0};
        const u8 flags = b == 1 ? BLOCK_LOOP_START : b == 3 ? BLOCK_END | BLOCK_REPEAT : 0;
        const std::vector<u8> blk = block((u8)((b % 4) << 4 | (2 + b)), flags, nib);
        data.insert(data.end(), blk.begin(), blk.end());
    }
    upload(0x2000, data);
    for (u32 a = 0x70000; a < 0x80000; a += 2) spu_ram_put16(a, (u16)(a * 2654435761u >> 16));
    wr(REVERB_BASE, 0x70000 / 8);
    for (u32 i = REG_dAPF1; i <= REG_vRIN; ++i) wr(reverb_reg(i), (u16)(0x0100 + 0x0347 * (i - REG_dAPF1)));
    wr(reverb_reg(REG_vIIR), 0x6000);
    wr(reverb_reg(REG_vLIN), 0x7000);
    wr(reverb_reg(REG_vRIN), 0x7000);
    wr(0x1F801D84, 0x3000);
    wr(0x1F801D86, 0x3000);
    wr(MAIN_VOL_L, 0x3FFF);
    wr(MAIN_VOL_R, 0x8000 | 0x4000 | 0x30);   // sweeping
    wr(CD_VOL_L, 0x5000);
    wr(CD_VOL_R, 0x5000);
    for (u32 v = 0; v < 8; ++v) {
        const u32 start = v == 5 ? s.reader_start : 0x2000;
        voice_setup(v, (u16)(0x2000 + 0x300 * v), v == 2 ? 0x8000 | 0x20 : 0x2800, (u16)(0x0700 + 0x0333 * v), start,
                    0x10F7 | (u16)(v << 8), 0x1FC0 | (u16)v);
    }
    wr(NOISE_ON, 1u << 6);
    wr(REVERB_ON, 0xB5);
    wr(SPUCNT, ENABLE | REVERB_WRITE | CD_ON | CD_REVERB | (3u << 10) | (1u << 8));
    std::vector<u32> cd(3000);
    for (u32 i = 0; i < cd.size(); ++i) cd[i] = (i * 0x01230457u) ^ 0x5A5A0000u;
    cdaudio_push_frames(cd.data(), (i32)cd.size());
    wr(KEY_ON, 0xFF);
}

struct Result {
    std::vector<s16> out;
    std::vector<u8> ram;
    u32 end_flags;
};

Result finish(void) {
    Result r{drain(), std::vector<u8>(g_spu_ram, g_spu_ram + SPU_RAM_BYTES), g_spu.end_flags};
    return r;
}

TEST(SpuChunkOrder, LongCatchUpEqualsSampleBySample) {
    const Scenario scenarios[] = {
        {"voices away from every write", 0x2000},
        {"a voice reading the reverb work area", 0x70000},
        {"a voice reading the capture buffers", 0x0800},
    };
    constexpr u32 SAMPLES = 3000;
    for (const Scenario& s : scenarios) {
        setup(s);
        for (u32 i = 0; i < SAMPLES; ++i) run(1);
        const Result step = finish();
        setup(s);
        run(SAMPLES);
        const Result chunk = finish();
        ASSERT_EQ(step.out.size(), 2u * SAMPLES) << s.what;
        size_t first = 0;
        while (first < step.out.size() && step.out[first] == chunk.out[first]) ++first;
        EXPECT_EQ(first, step.out.size()) << s.what << ": first difference at output value " << first;
        EXPECT_TRUE(step.ram == chunk.ram) << s.what << ": sound RAM differs";
        EXPECT_EQ(step.end_flags, chunk.end_flags) << s.what;
    }
    clock_fixture_reset();
}

}  // namespace
