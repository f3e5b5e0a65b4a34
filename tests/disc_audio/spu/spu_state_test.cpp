// SPU state chunks: a save and a load reproduce the output sample for
// sample (with and without plug-in voices, also over a changed SPU), the
// four accepted sizes and the clock's sub-sample remainder, and refusals
// of every field that could point outside sound RAM or out of its range,
// each leaving the SPU exactly as it was.
#include "disc_audio/spu/spu_state.h"

#include <functional>

#include "platform/le_bytes.h"
#include "disc_audio/spu/spu_samples.h"
#include "tests/disc_audio/spu_support.h"

namespace {

using namespace spu_test;

class SpuState : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override {
        // Clears the plug-in slots and voices a test may have set up; a slot still taken would
        // refuse different bytes in a later test.
        spu_reset();
        clock_fixture_reset();
    }
};

// One 16-byte block that carries both the loop start and the end-and-repeat flags, so a voice
// playing it jumps back to itself and sounds until it is keyed off.
const std::vector<u8> k_loop = constant_block(0x00, BLOCK_LOOP_START | BLOCK_END | BLOCK_REPEAT, 2);

// A busy SPU: looping voices with sweeping volumes and a noise voice,
// reverb writing over a small work area, CD audio into the reverb and the
// capture buffers; optionally plug-in voices too.
void busy_spu(bool plugins) {
    // Header bytes come out as 0x02, 0x13, 0x24 and 0x35: the ADPCM filter goes from 0 to 3 and
    // the shift from 2 to 5. Filters 1 to 3 predict from earlier samples, so a load that lost the
    // decoder history would change the output.
    std::vector<u8> data;
    for (int b = 0; b < 4; ++b) {
        std::vector<int> nib(28);
        for (int i = 0; i < 28; ++i) nib[i] = ((i * 5 + b * 3) % 15) - 7;
        // Block 0 plays once, then blocks 1 to 3 loop. The repeat address (0x2010) therefore
        // differs from the start address (0x2000), and mixing the two up in a load would be heard.
        const u8 flags = b == 1 ? BLOCK_LOOP_START : b == 3 ? BLOCK_END | BLOCK_REPEAT : 0;
        const std::vector<u8> blk = block((u8)((b % 4) << 4 | (b + 2)), flags, nib);
        data.insert(data.end(), blk.begin(), blk.end());
    }
    upload(0x2000, data);
    wr(SPUCNT, ENABLE | REVERB_WRITE | CD_ON | CD_REVERB);
    wr(MAIN_VOL_L, 0x8000 | 0x4000 | 0x20);   // main left sweeps up
    wr(MAIN_VOL_R, 0x3000);
    wr(CD_VOL_L, 0x5000);
    wr(CD_VOL_R, 0x4000);
    wr(REVERB_BASE, 0xF000);
    for (u32 i = 0; i < 32; ++i) wr(reverb_reg(REG_dAPF1 + i), (u16)(0x0040 + i * 0x0111));
    wr(reverb_reg(REG_REVERB_OUT_L), 0x2000);
    wr(reverb_reg(REG_REVERB_OUT_R), 0x2000);
    // Pitches run from 0x0700 to 0x0DA9, all below one source sample per output sample (0x1000),
    // so the six voices drift apart and each stands at its own fractional position when saved.
    for (u32 v = 0; v < 6; ++v) {
        voice_setup(v, (u16)(0x2000 + v * 0x100), 0x3000, (u16)(0x0700 + v * 0x155), 0x2000, 0x38F7, 0x1FC0);
        if (v & 1) wr(vreg(v, VREG_VOL_R), 0x8000 | 0x2000 | 0x30);   // fading down
    }
    // Voices 0, 2 and 4 feed the reverb, voice 5 plays noise, and the key-on mask starts voices 0
    // to 5 after their registers are set.
    wr(REVERB_ON, 0x0015);
    wr(NOISE_ON, 0x0020);
    wr(KEY_ON, 0x003F);
    std::vector<u32> cd(3000);
    for (u32 i = 0; i < cd.size(); ++i) cd[i] = (u32)(((i * 37) & 0x7FFF) | ((i * 91) & 0x7FFF) << 16);
    cdaudio_push_frames(cd.data(), (i32)cd.size());
    if (!plugins) return;
    // A failed ASSERT here returns from this helper only, not from the test that called it.
    ASSERT_TRUE(spu_sample_register(2, k_loop.data(), 16));
    const u16 setup[8] = {0x2000, 0x2000, 0x0C00, 0, ADSR1_FULL, ADSR2_HOLD, 0, 0};
    ASSERT_TRUE(spu_sample_start_voice(3, 2, setup, 2));
}

// The state chunk carries neither sound RAM nor the CD ring. Those have their own save calls, and
// the output can be reproduced only when all three are restored together.
struct Saved {
    std::vector<u8> state, ram, ring;
};

Saved save_all(void) {
    Saved s;
    // A null buffer asks for the size only. The second call must then write exactly that many
    // bytes. EXPECT is used because ASSERT cannot appear in a function that returns a value.
    s.state.resize(spu_save_state(nullptr));
    EXPECT_EQ(spu_save_state(s.state.data()), s.state.size());
    s.ram.assign(spu_get_ram(), spu_get_ram() + spu_ram_size());
    s.ring.resize(cdaudio_ring_state_size());
    cdaudio_save_ring(s.ring.data());
    return s;
}

// The chain stops at the first refusal, so a false result can leave the earlier parts already
// loaded.
bool load_all(const Saved& s) {
    return spu_load_ram(s.ram.data(), (u32)s.ram.size()) && spu_load_state(s.state.data(), (u32)s.state.size()) &&
           cdaudio_load_ring(s.ring.data(), (u32)s.ring.size());
}

// Sets the absolute cycle, not a distance, then lets the SPU render the whole samples due by then;
// leftover cycles stay as the distance from clock_last.
void run_until(u64 cycle) {
    cycle_counter = cycle;
    spu_catch_up();
}

void output_after_load_matches(bool plugins) {
    busy_spu(plugins);
    run_until(1500 * SPU_SAMPLE_PERIOD + 345);   // a remainder the save must keep
    const u64 t = cycle_counter;
    const Saved saved = save_all();
    EXPECT_EQ(saved.state.size(), plugins ? SPU_STATE_SIZE_PLUGINS : SPU_STATE_SIZE);
    // Drops the 1,500 samples made before the save, so that expected starts at the save point.
    drain();
    // The remainder is now 345 + 100 = 445 cycles, still below the 768 of one sample, so exactly
    // 3,000 stereo samples come out. Losing the 345 would give the same count; the byte comparison
    // after the load is what catches it.
    run_until(t + 3000 * SPU_SAMPLE_PERIOD + 100);
    const std::vector<s16> expected = drain();
    ASSERT_EQ(expected.size(), 2u * 3000);

    // Change everything, go back in time, and load.
    wr(KEY_ON, 0x00C0);
    wr(REVERB_BASE, 0xE000);
    wr(SPUCNT, ENABLE);
    if (plugins) spu_sample_key_off(0xFFFFFF);
    // 40,000 cycles make about 52 more samples with voices 6 and 7 started, the reverb moved and
    // CD audio off, so state the load failed to replace would show up.
    run_until(t + 40000);
    // The counter is set directly, without a catch-up, and before the load, because loading places
    // clock_last relative to the current cycle.
    cycle_counter = t;
    ASSERT_TRUE(load_all(saved));
    EXPECT_EQ(spu_output_available(), 0u) << "the load empties the output ring";
    EXPECT_EQ(save_all().state, saved.state) << "a save right after the load gives the same bytes";
    run_until(t + 3000 * SPU_SAMPLE_PERIOD + 100);
    const std::vector<s16> got = drain();
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "sample " << i / 2 << " side " << i % 2;
}

TEST_F(SpuState, OutputAfterALoadIsTheOutputWithoutIt) { output_after_load_matches(false); }

TEST_F(SpuState, OutputAfterALoadWithPluginVoices) { output_after_load_matches(true); }

// The reverb's output volume at 0x8000 (-1.0) times an all-pass output of
// -32,768 gives +32,768, one past 16 bits: a state holding it still loads.
TEST_F(SpuState, TheLargestReverbOutputSavesAndLoads) {
    std::vector<u8> work(0x10000);
    // Samples are little-endian, so setting just the high byte to 0x80 gives 0x8000.
    for (size_t i = 0; i < work.size(); i += 2) work[i + 1] = 0x80;   // -32,768 everywhere
    upload(0x70000, work);
    wr(SPUCNT, ENABLE);   // reverb writes off: the work area keeps its values
    // 0xE000 * 8 = 0x70000, the start of the filled area.
    wr(REVERB_BASE, 0xE000);
    // With the all-pass volumes left at 0, the last stage passes on its delayed sample, here
    // -32,768 wherever the address falls in the work area.
    wr(reverb_reg(REG_dAPF2), 0x0010);
    wr(reverb_reg(REG_REVERB_OUT_L), 0x8000);
    wr(reverb_reg(REG_REVERB_OUT_R), 0x8000);
    run_until(20 * SPU_SAMPLE_PERIOD);
    ASSERT_EQ(g_spu.reverb_out_l, 32768);
    ASSERT_EQ(g_spu.reverb_out_r, 32768);
    const std::vector<u8> first = save_all().state;
    ASSERT_TRUE(spu_load_state(first.data(), (u32)first.size()));
    EXPECT_EQ(save_all().state, first);
}

TEST_F(SpuState, AcceptedSizesAndTheClockRemainder) {
    // 512 bytes, 24 voice records of 114 and a 64-byte tail make 3,312. Plug-in voices add 24
    // records of 131, giving 6,456. The clock remainder adds 4 bytes to either size.
    EXPECT_TRUE(spu_state_size_valid(3312));
    EXPECT_TRUE(spu_state_size_valid(3316));
    EXPECT_TRUE(spu_state_size_valid(6456));
    EXPECT_TRUE(spu_state_size_valid(6460));
    for (u32 bad : {0u, 3311u, 3313u, 3315u, 3317u, 6455u, 6457u, 6461u}) EXPECT_FALSE(spu_state_size_valid(bad)) << bad;

    busy_spu(false);
    run_until(100 * SPU_SAMPLE_PERIOD);
    std::vector<u8> chunk = save_all().state;
    const u64 now = 500 * SPU_SAMPLE_PERIOD + 17;
    // Moves time on without a catch-up; the loads below must anchor to this cycle, not to the one
    // at which the chunk was saved.
    cycle_counter = now;

    le_put_u32(chunk.data() + 3312, 1000);   // 1,000 mod 768 = 232
    ASSERT_TRUE(spu_load_state(chunk.data(), 3316));
    EXPECT_EQ(g_spu.clock_last, now - 232);
    ASSERT_TRUE(spu_load_state(chunk.data(), 3312)) << "an older chunk without the remainder";
    EXPECT_EQ(g_spu.clock_last, now);
    // 100 - 232 would wrap around in unsigned arithmetic and put the anchor far in the future.
    cycle_counter = 100;
    ASSERT_TRUE(spu_load_state(chunk.data(), 3316));
    EXPECT_EQ(g_spu.clock_last, 100u) << "a remainder beyond now anchors at now";
    EXPECT_TRUE(g_spu.anchored);

    // Older chunk sizes with plug-in voices load as well.
    ASSERT_TRUE(spu_sample_register(2, k_loop.data(), 16));
    const u16 setup[8] = {0x2000, 0x2000, 0x0C00, 0, ADSR1_FULL, ADSR2_HOLD, 0, 0};
    ASSERT_TRUE(spu_sample_start_voice(5, 2, setup, 1));
    const std::vector<u8> with_plugins = save_all().state;
    ASSERT_EQ(with_plugins.size(), 6460u);
    ASSERT_TRUE(spu_load_state(with_plugins.data(), 6456));
    EXPECT_EQ(spu_sample_voice_mask(), 1u << 5);
    EXPECT_EQ(g_spu.plugin_mode[5], 1u);

    // A chunk without plug-in voices removes them.
    ASSERT_TRUE(spu_load_state(chunk.data(), 3316));
    EXPECT_EQ(spu_sample_voice_mask(), 0u);
    EXPECT_EQ(spu_state_size(), 3316u);
    // The setup registers are cleared along with the voice: the pitch was 0x0C00 when voice 5
    // started.
    EXPECT_EQ(g_spu.plugin_setup[5][VREG_PITCH], 0u);
}

// One field of a chunk set to a value no running SPU can have.
struct BadField {
    const char* what;
    bool plugins;   // in the chunk with plug-in voices
    u32 offset, width, value;
};

// The tail follows the voices at 512 + 24 * 114 = 3,248. A plug-in record holds 16 bytes of setup,
// the mode byte at 16 and, from 17, a voice record laid out like a guest voice's, hence the + 17
// in the table.
constexpr u32 VOICE = 512, VOICE_RECORD = 114, TAIL = 3248, PLUGIN = 3312, PLUGIN_RECORD = 131;

// Many values sit just past a limit: 0x80000 is the first byte after sound RAM, 0x2008 is
// 8-aligned but not on a 16-byte block, and 0x8001 and 0xFFFF7FFF are 32,769 and -32,769. The
// reverb address 0x70000 is bad only because busy_spu puts the work area at 0x78000, so changing
// that base changes what this row tests.
const BadField k_bad[] = {
    {"voice 0 sample source 32", false, VOICE + 12, 4, 32},
    {"voice 23 bound source 32", false, VOICE + 23 * VOICE_RECORD + 16, 4, 32},
    {"voice 1 address past sound RAM", false, VOICE + VOICE_RECORD + 4, 4, 0x80000},
    {"voice 1 address off a block", false, VOICE + VOICE_RECORD + 4, 4, 0x2008},
    {"voice 2 repeat address past sound RAM", false, VOICE + 2 * VOICE_RECORD + 8, 4, 0xFFFFFFF0},
    {"voice 3 sample index 29", false, VOICE + 3 * VOICE_RECORD + 82, 4, 29},
    {"voice 4 envelope phase 4", false, VOICE + 4 * VOICE_RECORD + 101, 1, 4},
    {"transfer address past sound RAM", false, TAIL + 0, 4, 0x80000},
    {"transfer address odd", false, TAIL + 0, 4, 0x101},
    {"voice-end flag of voice 24", false, TAIL + 8, 4, 1u << 24},
    {"IRQ flag 2", false, TAIL + 20, 1, 2},
    {"noise timer no period reaches", false, TAIL + 23, 4, 0x80000000},
    {"reverb address below the work area", false, TAIL + 27, 4, 0x70000},
    {"reverb address past sound RAM", false, TAIL + 27, 4, 0x80000},
    {"reverb address odd", false, TAIL + 27, 4, 0x78001},
    {"reverb phase 2", false, TAIL + 31, 1, 2},
    {"reverb input beyond any mix", false, TAIL + 32, 4, 0x7FFFFFFF},
    {"reverb output beyond what the mixer makes", false, TAIL + 44, 4, 0x8001},
    {"reverb output below what the mixer makes", false, TAIL + 40, 4, 0xFFFF7FFF},
    {"capture position 0x400", false, TAIL + 48, 4, 0x400},
    {"capture position odd", false, TAIL + 48, 4, 0x11},
    {"plug-in mode 4", true, PLUGIN + 16, 1, 4},
    {"plug-in voice source 32", true, PLUGIN + 2 * PLUGIN_RECORD + 17 + 12, 4, 32},
    {"plug-in voice address past sound RAM", true, PLUGIN + 5 * PLUGIN_RECORD + 17 + 4, 4, 0x80010},
};

TEST_F(SpuState, RefusedFieldsChangeNothing) {
    busy_spu(true);
    run_until(700 * SPU_SAMPLE_PERIOD);
    const std::vector<u8> good = save_all().state;
    ASSERT_EQ(good.size(), 6460u);
    // Builds a chunk without plug-in voices by cutting their records out: the first 3,312 bytes
    // plus the last 4, the clock remainder, make a valid 3,316.
    std::vector<u8> guest_only(good.begin(), good.begin() + 3312);
    guest_only.insert(guest_only.end(), good.end() - 4, good.end());
    run_until(900 * SPU_SAMPLE_PERIOD + 5);   // the live SPU differs from both chunks
    // The output is deliberately not drained, so a refused load that emptied the ring would change
    // this count.
    const u32 waiting = spu_output_available();
    const std::vector<u8> before = save_all().state;
    const u64 anchor = g_spu.clock_last;

    for (const BadField& f : k_bad) {
        // A fresh copy for each row keeps one bad field from hiding the effect of the next.
        std::vector<u8> chunk = f.plugins ? good : guest_only;
        if (f.width == 1) chunk[f.offset] = (u8)f.value;
        else le_put_u32(chunk.data() + f.offset, f.value);
        EXPECT_FALSE(spu_load_state(chunk.data(), (u32)chunk.size())) << f.what;
        EXPECT_EQ(save_all().state, before) << f.what << ": the SPU changed";
        EXPECT_EQ(spu_output_available(), waiting) << f.what << ": the output ring was touched";
        EXPECT_EQ(g_spu.clock_last, anchor) << f.what;
    }
    EXPECT_FALSE(spu_load_state(good.data(), 3000)) << "a size of no chunk";
    EXPECT_FALSE(spu_load_state(nullptr, 3316));
    EXPECT_EQ(save_all().state, before);
    // Shows that the guest rows were refused for their changed field and not for the way this
    // chunk was put together.
    EXPECT_TRUE(spu_load_state(guest_only.data(), (u32)guest_only.size())) << "the unchanged chunk loads";
}

TEST_F(SpuState, SoundRamChunk) {
    std::vector<u8> ram(spu_ram_size());
    // i * 7 alone repeats every 256 bytes; adding i >> 9 shifts the pattern every 512, so data
    // loaded at the wrong offset is likely to differ.
    for (size_t i = 0; i < ram.size(); ++i) ram[i] = (u8)(i * 7 + (i >> 9));
    ASSERT_TRUE(spu_load_ram(ram.data(), (u32)ram.size()));
    EXPECT_TRUE(std::equal(ram.begin(), ram.end(), spu_get_ram()));
    // One byte longer than sound RAM, so both wrong sizes can be tried without reading past the
    // buffer.
    std::vector<u8> other(ram.size() + 1, 0xAA);
    EXPECT_FALSE(spu_load_ram(other.data(), (u32)other.size()));
    EXPECT_FALSE(spu_load_ram(other.data(), (u32)ram.size() - 1));
    EXPECT_FALSE(spu_load_ram(nullptr, (u32)ram.size()));
    EXPECT_TRUE(std::equal(ram.begin(), ram.end(), spu_get_ram())) << "a refused chunk changes nothing";
}

TEST_F(SpuState, CrcOfTheThreeParts) {
    busy_spu(false);
    run_until(50 * SPU_SAMPLE_PERIOD);
    SpuStateCrc a, b;
    spu_state_crc(&a);
    // Taken twice with nothing in between: computing the CRC must not change what it covers.
    spu_state_crc(&b);
    EXPECT_EQ(a.registers, b.registers);
    EXPECT_EQ(a.voices, b.voices);
    EXPECT_EQ(a.rest, b.rest);
    // Voice 20 was never keyed on and no time passes, so the write changes the register CRC and
    // must leave the voice CRC alone.
    wr(vreg(20, VREG_PITCH), 0x1234);   // a register only
    spu_state_crc(&b);
    EXPECT_NE(a.registers, b.registers);
    EXPECT_EQ(a.voices, b.voices);
}

}  // namespace
