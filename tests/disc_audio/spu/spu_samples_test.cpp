// Plug-in sample slots: registration rules, extra voices started from a
// slot, a guest voice bound once, and the reset that frees the slots.
#include "disc_audio/spu/spu_samples.h"

#include "tests/disc_audio/spu_support.h"

namespace {

using namespace spu_test;

class SpuSamples : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override {
        spu_reset();
        clock_fixture_reset();
    }
};

TEST_F(SpuSamples, RegistrationRules) {
    const std::vector<u8> a = constant_block(0x0C, BLOCK_LOOP_START | BLOCK_END | BLOCK_REPEAT, 3);
    const std::vector<u8> b = constant_block(0x0C, BLOCK_END, 1);
    EXPECT_FALSE(spu_sample_register(0, a.data(), 16)) << "slot 0 is sound RAM";
    EXPECT_FALSE(spu_sample_register(32, a.data(), 16));
    EXPECT_FALSE(spu_sample_register(1, a.data(), 15)) << "not whole blocks";
    EXPECT_FALSE(spu_sample_register(1, a.data(), 0));
    EXPECT_TRUE(spu_sample_register(1, a.data(), 16));
    EXPECT_TRUE(spu_sample_register(1, a.data(), 16)) << "the same bytes again";
    EXPECT_FALSE(spu_sample_register(1, b.data(), 16)) << "a taken slot keeps its bytes";
    EXPECT_FALSE(spu_sample_bind_voice(0, 2)) << "slot 2 is empty";
    EXPECT_FALSE(spu_sample_bind_voice(24, 1));
    EXPECT_TRUE(spu_sample_bind_voice(0, 1));
    EXPECT_TRUE(spu_sample_bind_voice(0, 0));
    const u16 setup[8] = {0x3FFF, 0x3FFF, 0x1000, 0, ADSR1_FULL, ADSR2_HOLD, 0, 0};
    EXPECT_FALSE(spu_sample_start_voice(0, 2, setup, 0));
    EXPECT_FALSE(spu_sample_start_voice(0, 1, setup, 4)) << "modes 0-3";
    spu_reset();
    EXPECT_TRUE(spu_sample_register(1, b.data(), 16)) << "reset freed the slot";
}

TEST_F(SpuSamples, ExtraVoicesPlayFromTheirSlot) {
    const std::vector<u8> loop = constant_block(0x00, BLOCK_LOOP_START | BLOCK_END | BLOCK_REPEAT, 1);
    ASSERT_TRUE(spu_sample_register(3, loop.data(), 16));
    wr(MAIN_VOL_L, 0x3FFF);
    wr(MAIN_VOL_R, 0x3FFF);
    wr(SPUCNT, ENABLE);
    const u16 setup[8] = {0x3FFF, 0x2000, 0x1000, 0, ADSR1_FULL, ADSR2_HOLD, 0, 0};
    ASSERT_TRUE(spu_sample_start_voice(4, 3, setup, 2));   // reverb input on
    EXPECT_EQ(spu_sample_voice_mask(), 1u << 4);
    EXPECT_EQ(rd(END_FLAGS), 0u);
    run(5);
    // The same arithmetic as a guest voice over the same block in sound RAM.
    const std::vector<s16> out = drain();
    EXPECT_EQ(out[8], 4077);
    EXPECT_EQ(out[9], 2038);
    EXPECT_EQ(g_spu.reverb_in_l, 4078) << "mode bit 1 feeds the reverb";
    EXPECT_EQ(rd(END_FLAGS), 0u) << "extra voices have no end flags";
    spu_sample_set_volume(4, 0, 0);
    run(1);
    EXPECT_EQ(drain()[0], 0);
    spu_sample_key_off(1u << 4);
    run(2);
    EXPECT_EQ(spu_sample_voice_mask(), 0u) << "release rate 0 ends it at once";

    // A voice running past its slot plays a silent end block and stops.
    const std::vector<u8> once = constant_block(0x00, 0, 1);
    ASSERT_TRUE(spu_sample_register(4, once.data(), 16));
    ASSERT_TRUE(spu_sample_start_voice(0, 4, setup, 0));
    run(28 + 28);
    EXPECT_TRUE(g_spu.voice[SPU_GUEST_VOICES].active);
    run(1);
    EXPECT_FALSE(g_spu.voice[SPU_GUEST_VOICES].active);
}

TEST_F(SpuSamples, BoundGuestVoicePlaysTheSlotOnce) {
    // The slot holds its block at the same offset the voice starts from in sound RAM.
    std::vector<u8> slot(0x1000, 0);
    const std::vector<u8> blk = constant_block(0x00, BLOCK_LOOP_START | BLOCK_END | BLOCK_REPEAT, 2);
    slot.insert(slot.end(), blk.begin(), blk.end());
    ASSERT_TRUE(spu_sample_register(7, slot.data(), (u32)slot.size()));
    upload(0x1000, constant_block(0x00, BLOCK_LOOP_START | BLOCK_END | BLOCK_REPEAT, 1));
    wr(SPUCNT, ENABLE);
    voice_setup(6, 0x3FFF, 0x3FFF, 0x1000, 0x1000, ADSR1_FULL, ADSR2_HOLD);
    ASSERT_TRUE(spu_sample_bind_voice(6, 7));
    wr(KEY_ON, 1u << 6);
    run(1);
    EXPECT_EQ(g_spu.voice[6].decoded[3], 0x2000) << "from the slot";
    wr(KEY_ON, 1u << 6);   // the binding was consumed
    run(1);
    EXPECT_EQ(g_spu.voice[6].decoded[3], 0x1000) << "back to sound RAM";
}

}  // namespace
