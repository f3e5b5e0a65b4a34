// A long catch-up must give exactly what the same time gives one sample per
// catch-up, and what the console's per-sample order gives: the mixer may run
// each voice over a whole chunk only while no voice can read what the chunk
// writes (capture buffers, reverb work area).
#include <algorithm>

#include "tests/disc_audio/spu_support.h"

namespace {

using namespace spu_test;

struct Scenario {
    const char* what;
    u32 reader_start;   // where voice 5 plays from
};

constexpr u32 SAMPLES = 3000;
constexpr u32 KEY_OFF_AT = 1200;

// Voices 0-7 over looping blocks with different pitches and envelopes (an
// exponential attack, decays to several sustain levels, a decreasing
// sustain, releases after a key-off), voice 7 over blocks that end without
// a loop, a noise voice, a sweeping volume, reverb writing over 0x70000..,
// CD audio; voice 5 reads from the scenario's address.
//
// With `per_sample_order`, silent voice 23 also plays a long run of plain
// blocks whose repeat address lies in the capture buffers: it changes no
// output, but makes every chunk keep the console's per-sample order.
void setup(const Scenario& s, bool per_sample_order) {
    reset();
    std::vector<u8> data;
    const std::vector<int> nib = {3, -4, 7, 1, -8, 2, 5, -1, 0, 6, -6, 4, -3, 2,
                                  1, -2, 7, -7, 3, 0, -5, 5, 2, -1, 6, -4, 1, 0};
    for (int b = 0; b < 4; ++b) {
        const u8 flags = b == 1 ? BLOCK_LOOP_START : b == 3 ? BLOCK_END | BLOCK_REPEAT : 0;
        const std::vector<u8> blk = block((u8)((b % 4) << 4 | (2 + b)), flags, nib);
        data.insert(data.end(), blk.begin(), blk.end());
    }
    upload(0x2000, data);
    std::vector<u8> ending;
    for (int b = 0; b < 12; ++b) {
        const std::vector<u8> blk = block(0x13, b == 11 ? BLOCK_END : 0, nib);
        ending.insert(ending.end(), blk.begin(), blk.end());
    }
    upload(0x3000, ending);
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
    const u16 adsr1[8] = {0x00F4, 0x9A32, 0x1F48, 0x3066, 0x0A1C, 0x8F7A, 0x2204, 0x0007};
    const u16 adsr2[8] = {0x1FC0, 0x4D45, 0x1FC9, 0xC8E6, 0x5A03, 0x1FC2, 0x8BA7, 0x1FC0};
    for (u32 v = 0; v < 8; ++v) {
        const u32 start = v == 5 ? s.reader_start : v == 7 ? 0x3000 : 0x2000;
        voice_setup(v, (u16)(0x2000 + 0x300 * v), v == 2 ? 0x8000 | 0x20 : 0x2800, (u16)(0x0700 + 0x0333 * v), start,
                    adsr1[v], adsr2[v]);
    }
    wr(vreg(7, VREG_REPEAT), 0x2000 / 8);   // where its end without a loop jumps before it stops
    if (per_sample_order) {
        voice_setup(23, 0, 0, 0x1000, 0x10000, 0x00FF, 0x1FC0);
        wr(vreg(23, VREG_REPEAT), 0x0800 / 8);
    }
    wr(NOISE_ON, 1u << 6);
    wr(REVERB_ON, 0xB5);
    wr(SPUCNT, ENABLE | REVERB_WRITE | CD_ON | CD_REVERB | (3u << 10) | (1u << 8));
    std::vector<u32> cd(SAMPLES);
    for (u32 i = 0; i < cd.size(); ++i) cd[i] = (i * 0x01230457u) ^ 0x5A5A0000u;
    cdaudio_push_frames(cd.data(), (i32)cd.size());
    wr(KEY_ON, 0xFF);
    wr(KEY_ON_HI, per_sample_order ? 0x80 : 0);
}

struct Result {
    std::vector<s16> out;
    std::vector<u8> ram;
    u32 end_flags;
    std::vector<u32> voices;   // per voice 0-7: active, phase, level, envelope counter, address, index
};

std::vector<u32> voice_state(void) {
    std::vector<u32> v;
    for (u32 i = 0; i < 8; ++i) {
        const SpuVoice& x = g_spu.voice[i];
        v.insert(v.end(), {x.active, x.phase, (u32)x.level, x.env_counter, x.address, x.index});
    }
    return v;
}

// Runs the scenario in pieces of `piece` samples, keying voices 1, 3 and 6
// off on the way.
Result play(const Scenario& s, bool per_sample_order, u32 piece) {
    setup(s, per_sample_order);
    for (u32 done = 0; done < SAMPLES;) {
        if (done == KEY_OFF_AT) wr(KEY_OFF, 0x4A);
        const u32 n = std::min(piece, SAMPLES - done);
        run(n);
        done += n;
    }
    return Result{drain(), std::vector<u8>(g_spu_ram, g_spu_ram + SPU_RAM_BYTES), g_spu.end_flags, voice_state()};
}

void expect_same(const Result& want, const Result& got, const std::string& what) {
    ASSERT_EQ(want.out.size(), 2u * SAMPLES) << what;
    ASSERT_EQ(got.out.size(), want.out.size()) << what;
    size_t first = 0;
    while (first < want.out.size() && want.out[first] == got.out[first]) ++first;
    EXPECT_EQ(first, want.out.size()) << what << ": first difference at output value " << first;
    EXPECT_TRUE(want.ram == got.ram) << what << ": sound RAM differs";
    EXPECT_EQ(want.end_flags, got.end_flags) << what;
    EXPECT_EQ(want.voices, got.voices) << what << ": voice states differ";
}

TEST(SpuChunkOrder, LongCatchUpEqualsSampleBySampleAndTheConsoleOrder) {
    const Scenario scenarios[] = {
        {"voices away from every write", 0x2000},
        {"a voice reading the reverb work area", 0x70000},
        {"a voice reading the capture buffers", 0x0800},
    };
    for (const Scenario& s : scenarios) {
        const Result reference = play(s, true, KEY_OFF_AT);
        EXPECT_NE(reference.end_flags & 0x80, 0u) << s.what << ": voice 7 reached its end block";
        EXPECT_FALSE(g_spu.voice[7].active) << s.what << ": and stopped";
        expect_same(reference, play(s, false, KEY_OFF_AT), std::string(s.what) + ", long catch-ups");
        expect_same(reference, play(s, false, 1), std::string(s.what) + ", one sample per catch-up");
    }
    clock_fixture_reset();
}

// Without voices the capture writes and the reverb steps of a chunk may be
// made in passes only while the reverb cannot touch the capture buffers.
TEST(SpuChunkOrder, ReverbOverTheCaptureBuffers) {
    auto play_cd = [](u32 piece) {
        reset();
        wr(REVERB_BASE, 0);   // taps over the CD capture buffers (0-0x7FF)
        for (u32 i = REG_dAPF1; i <= REG_vRIN; ++i) wr(reverb_reg(i), (u16)(0x05 + 0x07 * (i - REG_dAPF1)));
        wr(reverb_reg(REG_vIIR), 0x6000);
        wr(reverb_reg(REG_vCOMB1), 0x7000);
        wr(reverb_reg(REG_vLIN), 0x7000);
        wr(reverb_reg(REG_vRIN), 0x7000);
        wr(0x1F801D84, 0x4000);
        wr(0x1F801D86, 0x4000);
        wr(MAIN_VOL_L, 0x3FFF);
        wr(MAIN_VOL_R, 0x3FFF);
        wr(CD_VOL_L, 0x7FFF);
        wr(CD_VOL_R, 0x7FFF);
        std::vector<u32> cd(SAMPLES);
        for (u32 i = 0; i < cd.size(); ++i) cd[i] = (i * 0x00F10377u) ^ 0x12340000u;
        cdaudio_push_frames(cd.data(), (i32)cd.size());
        wr(SPUCNT, ENABLE | REVERB_WRITE | CD_ON | CD_REVERB);
        for (u32 done = 0; done < SAMPLES; done += piece) run(piece);
        return Result{drain(), std::vector<u8>(g_spu_ram, g_spu_ram + SPU_RAM_BYTES), 0, {}};
    };
    expect_same(play_cd(1), play_cd(SAMPLES), "reverb over the capture buffers");
    clock_fixture_reset();
}

}  // namespace
