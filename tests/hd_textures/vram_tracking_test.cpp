// Upload tracking driven by scripted VRAM events: which fragments survive
// writes and copies, when uploads join, and what the snapshot budget does.
#include "hd_textures/names/vram_hash.h"
#include "hd_textures/tracking/vram_tracking.h"
#include "tests/hd_textures/pack_fixture.h"
#include "tests/hd_textures/tracked_vram.h"

#include <gtest/gtest.h>
#include <tuple>

namespace {
using Frag = std::tuple<u32, u32, u32, u32, u32>;   // x, y, w, h, split count

std::vector<Frag> fragments_of(const YamlTexturePack* pack) {
    std::vector<Frag> out;
    for (const UploadFragment& f : pack->fragments) out.emplace_back(f.x, f.y, f.width, f.height, f.split_count);
    return out;
}

struct Tracking : ::testing::Test {
    void SetUp() override {
        pack = open_pack(pack_test_dir(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        ASSERT_TRUE(pack);
        gpu = std::make_unique<TrackedVram>(pack);
    }
    void TearDown() override { free_yaml_texture_pack(pack); }
    YamlTexturePack* pack = nullptr;
    std::unique_ptr<TrackedVram> gpu;
};
}  // namespace

TEST_F(Tracking, EmptyWritesChangeNothingAndOverwideOnesReset) {
    ASSERT_TRUE(gpu->upload(0, 0, 16, 16, pattern_pixels(16, 16, 1)));
    const u64 generation = pack->tracking_generation;
    note_vram_write(pack, 4, 4, 0, 8);
    note_vram_write(pack, 4, 4, 8, 0);
    note_vram_write(pack, 4, 4, 65536, 8);   // 0 as a 16-bit width
    EXPECT_EQ(fragments_of(pack).size(), 1u);
    EXPECT_EQ(pack->tracking_generation, generation);
    note_vram_write(pack, 600, 300, 1025, 1);   // touches nothing, yet resets
    EXPECT_TRUE(pack->fragments.empty());
    EXPECT_TRUE(pack->pending_sources.empty());
    EXPECT_EQ(pack->snapshot_bytes, 0u);
    EXPECT_GT(pack->tracking_generation, generation);
}

TEST_F(Tracking, WriteWrapsAroundTheRightEdge) {
    pack->options.max_vram_write_splits = 1;
    ASSERT_TRUE(gpu->upload(992, 0, 32, 8, pattern_pixels(32, 8, 1)));
    ASSERT_TRUE(gpu->upload(0, 0, 32, 8, pattern_pixels(32, 8, 2)));
    gpu->write(1000, 2, 48, 2);   // columns 1000..1023 and 0..23 of rows 2-3
    const std::vector<Frag> want = {
        {992, 0, 32, 2, 1}, {992, 4, 32, 4, 1}, {992, 2, 8, 2, 1},   // above, below, left of the cut
        {0, 0, 32, 2, 1},   {0, 4, 32, 4, 1},   {24, 2, 8, 2, 1},    // above, below, right of it
    };
    EXPECT_EQ(fragments_of(pack), want);
}

TEST_F(Tracking, SplitLimits) {
    // No splits: one halfword drops the whole upload, and it retires at once.
    ASSERT_TRUE(gpu->upload(100, 100, 32, 32, pattern_pixels(32, 32, 1)));
    gpu->write(110, 110, 1, 1);
    EXPECT_TRUE(pack->fragments.empty());
    EXPECT_TRUE(pack->pending_sources.empty());
    EXPECT_EQ(pack->snapshot_bytes, 0u);

    // Two: pieces of a cut piece carry 2, and a third cut drops them.
    pack->options.max_vram_write_splits = 2;
    ASSERT_TRUE(gpu->upload(0, 0, 64, 64, pattern_pixels(64, 64, 2)));
    gpu->write(16, 16, 8, 8);
    EXPECT_EQ(fragments_of(pack),
              (std::vector<Frag>{{0, 0, 64, 16, 1}, {0, 24, 64, 40, 1}, {0, 16, 16, 8, 1}, {24, 16, 40, 8, 1}}));
    gpu->write(30, 4, 2, 2);
    EXPECT_EQ(fragments_of(pack), (std::vector<Frag>{{0, 0, 64, 4, 2},
                                                     {0, 6, 64, 10, 2},
                                                     {0, 4, 30, 2, 2},
                                                     {32, 4, 32, 2, 2},
                                                     {0, 24, 64, 40, 1},
                                                     {0, 16, 16, 8, 1},
                                                     {24, 16, 40, 8, 1}}));
    gpu->write(1, 1, 1, 1);
    EXPECT_EQ(fragments_of(pack).size(), 6u);
    for (const Frag& f : fragments_of(pack)) EXPECT_NE(f, Frag(0, 0, 64, 4, 2));
    EXPECT_EQ(pack->pending_sources.size(), 1u);   // the rest still hold the upload
}

TEST_F(Tracking, UploadsJoinWithinTheCoalescingLimits) {
    pack->options.max_vram_write_coalesce_width = 64;
    ASSERT_TRUE(gpu->upload(0, 0, 64, 32, pattern_pixels(64, 32, 1)));
    ASSERT_TRUE(gpu->upload(64, 0, 64, 32, pattern_pixels(64, 32, 2)));
    ASSERT_EQ(fragments_of(pack), (std::vector<Frag>{{0, 0, 128, 32, 0}}));
    ASSERT_EQ(pack->pending_sources.size(), 1u);
    const Source& joined = *pack->pending_sources.front();
    EXPECT_EQ(joined.width, 128u);
    EXPECT_EQ(joined.texture_hash, hash_vram_rect(gpu->vram.data(), gpu->vram.size(), 0, 0, 128, 32));
    EXPECT_EQ(pack->snapshot_bytes, 128u * 32 * 2);

    ASSERT_TRUE(gpu->upload(128, 0, 65, 32, pattern_pixels(65, 32, 3)));   // wider than the limit
    EXPECT_EQ(fragments_of(pack), (std::vector<Frag>{{0, 0, 128, 32, 0}, {128, 0, 65, 32, 0}}));

    // A drawn upload keeps its own snapshot.
    ASSERT_TRUE(gpu->upload(0, 100, 64, 32, pattern_pixels(64, 32, 4)));
    gpu->lookup(texpage_of(0, 0, TEXTURE_MODE_C16), 0, 0, UvBox{0, 100, 63, 131}, false);
    ASSERT_TRUE(gpu->upload(64, 100, 64, 32, pattern_pixels(64, 32, 5)));
    EXPECT_EQ(pack->fragments.size(), 4u);
    EXPECT_EQ(pack->fragments.back().width, 64u);
}

TEST_F(Tracking, UploadCrossingTheLastRowCutsButIsNotTracked) {
    ASSERT_TRUE(gpu->upload(0, 0, 16, 16, pattern_pixels(16, 16, 1)));
    EXPECT_FALSE(gpu->upload(0, 500, 16, 20, pattern_pixels(16, 20, 2)));   // rows 500-511 and 0-7
    EXPECT_TRUE(pack->fragments.empty());
    EXPECT_TRUE(pack->pending_sources.empty());
}

TEST_F(Tracking, SnapshotBudget) {
    // A whole-VRAM upload fits a 1 MiB budget exactly.
    pack->hash_cache_bytes_limit = PACK_MIB;
    ASSERT_TRUE(gpu->upload(0, 0, 16, 16, pattern_pixels(16, 16, 1)));
    ASSERT_TRUE(gpu->upload(0, 0, 1024, 512, pattern_pixels(1024, 512, 2)));
    EXPECT_EQ(pack->pending_sources.size(), 1u);
    EXPECT_EQ(pack->snapshot_bytes, PACK_MIB);

    // Room for two 32 KiB snapshots: the third pushes out the oldest.
    reset_tracking(pack);
    pack->hash_cache_bytes_limit = 64 * 1024;
    for (i32 i = 0; i < 3; ++i) ASSERT_TRUE(gpu->upload(64 * i, 0, 64, 256, pattern_pixels(64, 256, (u32)i)));
    EXPECT_EQ(fragments_of(pack), (std::vector<Frag>{{64, 0, 64, 256, 0}, {128, 0, 64, 256, 0}}));
    EXPECT_EQ(pack->pending_sources.size(), 2u);
    EXPECT_EQ(pack->snapshot_bytes, 64u * 1024);
    EXPECT_TRUE(pack->dump_error.empty());

    // No budget: every upload is refused, with the reason kept.
    reset_tracking(pack);
    pack->hash_cache_bytes_limit = 0;
    EXPECT_FALSE(gpu->upload(0, 0, 1, 1, {0x1234}));
    EXPECT_FALSE(gpu->upload(8, 0, 1, 1, {0x1234}));
    EXPECT_TRUE(pack->fragments.empty());
    EXPECT_EQ(pack->dump_error, "upload snapshot exceeds bounded authoring budget");
}

TEST_F(Tracking, CopyIntoAnUpload) {
    for (u8 convert : {1, 0}) {
        SCOPED_TRACE(convert);
        reset_tracking(pack);
        pack->options.convert_copies_to_writes = convert;
        ASSERT_TRUE(gpu->upload(0, 0, 64, 64, pattern_pixels(64, 64, 1)));
        const u64 before = pack->fragments.front().source->texture_hash;
        gpu->upload(512, 0, 16, 16, pattern_pixels(16, 16, 9));
        gpu->copy(512, 0, 8, 8, 16, 16);
        EXPECT_EQ(pack->copy_pending, 0);
        if (convert) {
            // The upload is tracked again with what the copy wrote into it.
            ASSERT_EQ(pack->fragments.size(), 2u);
            const UploadFragment& f = pack->fragments.back();
            EXPECT_EQ(Frag(f.x, f.y, f.width, f.height, f.split_count), Frag(0, 0, 64, 64, 0));
            EXPECT_EQ(f.source->texture_hash, hash_vram_rect(gpu->vram.data(), gpu->vram.size(), 0, 0, 64, 64));
            EXPECT_NE(f.source->texture_hash, before);
        } else {
            EXPECT_EQ(fragments_of(pack), (std::vector<Frag>{{512, 0, 16, 16, 0}}));
        }
    }
}
