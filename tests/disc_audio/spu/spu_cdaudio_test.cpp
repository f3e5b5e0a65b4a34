// The CD audio ring: overflow rules, catch-up before a push, and its
// save-state chunk (round trip and refusals that change nothing).
#include "tests/disc_audio/spu_support.h"

namespace {

using namespace spu_test;

// Tests the CD audio ring through its public calls, reading its contents back by saving them as a
// chunk: a 4-byte little-endian frame count, then 4 bytes per frame, oldest first. Each test
// starts from a reset SPU and pushes numbered frames, so the first and last values in the chunk
// show which frames were kept and in what order.
class CdAudioRing : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { clock_fixture_reset(); }
    static std::vector<u8> save(void) {
        std::vector<u8> s(cdaudio_ring_state_size());
        cdaudio_save_ring(s.data());
        return s;
    }
    // The top byte is widened to u32 before its shift, since shifting a promoted int by 24 could
    // reach the sign bit.
    static u32 frame(const std::vector<u8>& chunk, u32 i) {
        const u8* p = &chunk[4 + 4 * i];
        return p[0] | p[1] << 8 | p[2] << 16 | (u32)p[3] << 24;
    }
    static std::vector<u32> counting(u32 n, u32 from) {
        std::vector<u32> v(n);
        for (u32 i = 0; i < n; ++i) v[i] = from + i;
        return v;
    }
};

TEST_F(CdAudioRing, OverflowKeepsTheNewest) {
    const std::vector<u32> big = counting(400000, 0);
    cdaudio_push_frames(big.data(), (i32)big.size());
    std::vector<u8> s = save();
    ASSERT_EQ(s.size(), 4u + 4 * CDAUDIO_RING_FRAMES);
    EXPECT_EQ(frame(s, 0), 400000u - CDAUDIO_RING_FRAMES);
    EXPECT_EQ(frame(s, CDAUDIO_RING_FRAMES - 1), 399999u);
    // These values lie far above the first run's, so old and new frames can't be confused.
    const std::vector<u32> ten = counting(10, 0xA0000000);
    cdaudio_push_frames(ten.data(), 10);   // full: the 10 oldest go
    s = save();
    ASSERT_EQ(s.size(), 4u + 4 * CDAUDIO_RING_FRAMES);
    EXPECT_EQ(frame(s, 0), 400000u - CDAUDIO_RING_FRAMES + 10);
    EXPECT_EQ(frame(s, CDAUDIO_RING_FRAMES - 1), 0xA0000009u);
    cdaudio_push_frames(ten.data(), 0);
    cdaudio_push_frames(nullptr, 5);
    EXPECT_EQ(save(), s) << "empty pushes change nothing";
    cdaudio_reset_ring();
    EXPECT_EQ(cdaudio_ring_state_size(), 4u);
}

TEST_F(CdAudioRing, PushCatchesTheSpuUpFirst) {
    wr(CD_VOL_L, 0x7FFF);
    wr(MAIN_VOL_L, 0x3FFF);
    wr(SPUCNT, ENABLE | CD_ON);
    // The clock moves without a catch-up, so the push itself must make the three samples. Output
    // is left/right pairs: out[4] is the third sample's left side, out[6] the fourth's, the first
    // to hear the pushed frames.
    cycle_counter += 3 * 768;   // three samples due before the push
    const std::vector<u32> f(4, 0x1000);
    cdaudio_push_frames(f.data(), 4);
    EXPECT_EQ(spu_output_available(), 3u);
    run(1);
    const std::vector<s16> out = drain();
    EXPECT_EQ(out[4], 0) << "due samples made before the push hear nothing of it";
    EXPECT_NE(out[6], 0);
}

TEST_F(CdAudioRing, ChunkRoundTripAndRefusals) {
    // Wrapped contents: fill, consume part, push more past the end.
    const std::vector<u32> a = counting(CDAUDIO_RING_FRAMES - 5, 1), b = counting(20, 0x50000);
    cdaudio_push_frames(a.data(), (i32)a.size());
    // CD_ON is left out: an enabled SPU takes one frame per sample even when CD audio isn't heard.
    wr(SPUCNT, ENABLE);
    run(100);   // 100 frames consumed
    cdaudio_push_frames(b.data(), (i32)b.size());
    const std::vector<u8> saved = save();
    // Ring size - 5 pushed, 100 consumed, 20 added: 85 short of full, with frame 101 now the
    // oldest.
    ASSERT_EQ(saved.size(), 4u + 4 * (CDAUDIO_RING_FRAMES - 85));
    EXPECT_EQ(frame(saved, 0), 101u);

    // Emptied first, so the match below can come only from the load.
    cdaudio_reset_ring();
    ASSERT_TRUE(cdaudio_load_ring(saved.data(), (u32)saved.size()));
    EXPECT_EQ(save(), saved) << "round trip";

    struct Refusal {
        const char* what;
        std::vector<u8> chunk;
    };
    // A chunk must be exactly 4 + 4 * N bytes long, with N no larger than the ring.
    const Refusal refusals[] = {
        {"shorter than the count", {}},
        {"three bytes", {0, 0, 0}},
        {"N = 2 in 8 bytes", {2, 0, 0, 0, 1, 2, 3, 4}},
        {"N = 1 in 12 bytes", {1, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"N above the ring", {0x21, 0x62, 0x05, 0, 0, 0, 0, 0}},   // 352,801
    };
    for (const Refusal& r : refusals) {
        EXPECT_FALSE(cdaudio_load_ring(r.chunk.data(), (u32)r.chunk.size())) << r.what;
        EXPECT_EQ(save(), saved) << r.what << ": the ring is unchanged";
    }
    const u8 empty[4] = {0, 0, 0, 0};
    ASSERT_TRUE(cdaudio_load_ring(empty, 4));
    EXPECT_EQ(cdaudio_ring_state_size(), 4u) << "N = 0 empties the ring";

    // A full ring loads with its write index back at 0, and the next push drops the oldest.
    std::vector<u8> full(4 + 4 * CDAUDIO_RING_FRAMES);
    full[0] = (u8)CDAUDIO_RING_FRAMES, full[1] = (u8)(CDAUDIO_RING_FRAMES >> 8), full[2] = (u8)(CDAUDIO_RING_FRAMES >> 16);
    // Only the low byte is set, so frame i holds i & 0xFF; after one drop the oldest frame must
    // read 1.
    for (u32 i = 0; i < CDAUDIO_RING_FRAMES; ++i) full[4 + 4 * i] = (u8)i;
    ASSERT_TRUE(cdaudio_load_ring(full.data(), (u32)full.size()));
    const u32 one = 0xFFFF0000;
    cdaudio_push_frames(&one, 1);
    const std::vector<u8> after = save();
    EXPECT_EQ(frame(after, 0), 1u);
    EXPECT_EQ(frame(after, CDAUDIO_RING_FRAMES - 1), one);
}

}  // namespace
