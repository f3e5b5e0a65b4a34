// The draw-time lookup over scripted VRAM: which replacements cover a
// draw's window, their palette checks, order, limits and the memos.
#include "hd_textures/names/vram_hash.h"
#include "hd_textures/tracking/page_candidates.h"
#include "hd_textures/tracking/texture_query.h"
#include "tests/hd_textures/pack_fixture.h"
#include "tests/hd_textures/tracked_vram.h"

#include <gtest/gtest.h>

namespace {
constexpr u32 k_clut_x = 0, k_clut_y = 480;
// Page columns are 64 halfwords apart, so 4 * 64 = 256, where the fixture puts its upload.
constexpr u32 k_page_column = 4;   // page_x 256

TextureName name_of(u8 kind, u8 mode, u64 texture_hash, u64 palette_hash, u16 vram_w, u16 vram_h, u16 x, u16 y, u16 w,
                    u16 h, u8 first, u8 last, u8 semi = 0) {
    TextureName n{};
    n.kind = kind;
    n.mode = mode;
    n.texture_hash = texture_hash;
    n.palette_hash = palette_hash;
    n.vram_width = vram_w;
    n.vram_height = vram_h;
    n.x = x;
    n.y = y;
    n.width = w;
    n.height = h;
    n.palette_first = first;
    n.palette_last = last;
    n.semi_transparent = semi;
    return n;
}

struct Lookup : ::testing::Test {
    void SetUp() override { reopen(); }
    void TearDown() override { free_yaml_texture_pack(pack); }
    // A fresh pack with a P4 upload of 16 x 64 halfwords at (256, 0) and a
    // 16-entry palette at (0, 480).
    void reopen() {
        free_yaml_texture_pack(pack);
        // The folder is named after the running test and starts empty, so the pack opens without
        // entries and each test adds its own.
        pack = open_pack(pack_test_dir(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        ASSERT_TRUE(pack);
        gpu = std::make_unique<TrackedVram>(pack);
        // Written before the upload, so that the upload is the last fragment when its hash is
        // read.
        gpu->palette(k_clut_x, k_clut_y, pattern_pixels(16, 1, 7));
        ASSERT_TRUE(gpu->upload(256, 0, 16, 64, pattern_pixels(16, 64, 3)));
        // Taken from the tracker itself, so entries built with it match whatever the tracker
        // recorded.
        upload_hash = pack->fragments.back().source->texture_hash;
    }
    u64 palette_hash(u32 count, u32 clut_x = k_clut_x, u32 clut_y = k_clut_y) {
        // `count` is in halfwords, one for each palette entry, along a single VRAM row of 1024.
        return hash_vram_words(gpu->vram.data() + clut_y * 1024 + clut_x, count);
    }
    // A P4 "texupload" entry of the upload, texels (x, y, w, h).
    void add_upload_entry(u16 x, u16 y, u16 w, u16 h, u8 semi = 0) {
        // Sixteen halfwords of P4 are 64 texels across, four to a halfword. The number of entries
        // so far goes into the path, so u0 is the first one added.
        add_replacement_entry(pack, name_of(TEXTURE_KIND_UPLOAD, TEXTURE_MODE_P4, upload_hash, palette_hash(16), 16, 64, x, y, w, h, 0, 15, semi),
                              "/replacements/u" + std::to_string(pack->entries.size()) + ".png");
    }
    i32 look(UvBox box, bool semi = false, std::vector<PageCandidate>* out = nullptr) {
        return gpu->lookup(texpage_of(k_page_column, 0, TEXTURE_MODE_P4), k_clut_x, k_clut_y, box, semi, out);
    }
    YamlTexturePack* pack = nullptr;
    std::unique_ptr<TrackedVram> gpu;
    u64 upload_hash = 0;
};

struct RectCase {
    u16 page_x, page_y;
    u8 mode, u_min, u_max;
    bool accepted;
    VramRect rect;
};
}  // namespace

TEST(PageRequestRect, PagesAndWindows) {
    std::vector<u16> vram(VRAM_HALFWORDS);
    const RectCase cases[] = {
        {960, 0, TEXTURE_MODE_P4, 0, 255, true, {960, 0, 64, 16}},     // ends at column 1024
        {960, 128, TEXTURE_MODE_P4, 0, 255, false, {}},                // not a page row
        {960, 256, TEXTURE_MODE_P8, 0, 255, false, {}},                // 128 wide: past 1024
        {0, 256, TEXTURE_MODE_P4, 6, 9, true, {1, 256, 2, 16}},        // texels 6..9 in halfwords 1..2
        {768, 0, TEXTURE_MODE_C16, 10, 10, true, {778, 0, 1, 16}},
        {32, 0, TEXTURE_MODE_C16, 0, 0, false, {}},                    // off the 64 grid
    };
    for (const RectCase& c : cases) {
        // v is fixed at 0..15, which is why the accepted rectangles are 16 high. Across, u is
        // divided by the texels in a halfword: 6..9 in P4 gives 6 / 4 = 1 to 9 / 4 = 2.
        TextureQuery q{c.page_x, c.page_y, c.mode, c.u_min, c.u_max, 0, 15, 0, 0, vram.data(), vram.size()};
        VramRect r{};
        SCOPED_TRACE(testing::Message() << c.page_x << "," << c.page_y << " mode " << (int)c.mode);
        ASSERT_EQ(page_request_rect(&q, &r), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(std::tie(r.x, r.y, r.width, r.height), std::tie(c.rect.x, c.rect.y, c.rect.width, c.rect.height));
        }
    }
    // One halfword less than a full VRAM is refused even though the page itself would lie inside
    // it.
    TextureQuery q{0, 0, TEXTURE_MODE_P4, 0, 255, 0, 255, 0, 0, vram.data(), vram.size() - 1};
    VramRect r{};
    EXPECT_FALSE(page_request_rect(&q, &r));   // short VRAM
}

TEST(TextureQueryFromDraw, TextureWindowAndChecks) {
    std::vector<u16> vram(VRAM_HALFWORDS);
    TextureQuery q{};
    // Mask 31, offset 0: texels 8..15 sample 0..7.
    const UvBox box{8, 8, 15, 15};
    // The window works in steps of 8 texels, so mask 31 clears every bit above the low three: 8
    // becomes 0 and 15 becomes 7. The same mask is shifted by 5 for v. Page (3, 1) is 3 * 64 = 192
    // across and 256 down.
    ASSERT_TRUE(texture_query_from_draw(texpage_of(3, 1, TEXTURE_MODE_P8), 32, 500, &box, 31 | 31 << 5, vram.data(), &q));
    EXPECT_EQ(std::tie(q.page_x, q.page_y, q.mode), std::make_tuple((u16)192, (u16)256, (u8)TEXTURE_MODE_P8));
    EXPECT_EQ(std::tie(q.u_min, q.u_max, q.v_min, q.v_max), std::make_tuple((u8)0, (u8)7, (u8)0, (u8)7));
    EXPECT_EQ(std::tie(q.clut_x, q.clut_y), std::make_tuple((u16)32, (u16)500));
    // One box runs backwards, and the other ends at 256, one past the last texel of a page.
    const UvBox reversed{9, 0, 8, 0}, wide{0, 0, 256, 0};
    EXPECT_FALSE(texture_query_from_draw(texpage_of(0, 0, 3), 0, 0, &box, 0, vram.data(), &q));   // mode 3
    EXPECT_FALSE(texture_query_from_draw(0, 0, 0, &reversed, 0, vram.data(), &q));
    EXPECT_FALSE(texture_query_from_draw(0, 0, 0, &wide, 0, vram.data(), &q));
    EXPECT_FALSE(texture_query_from_draw(0, 0, 0, nullptr, 0, vram.data(), &q));
}

TEST_F(Lookup, UploadEntryAnswersItsCoveredPart) {
    add_upload_entry(0, 0, 64, 64);
    std::vector<PageCandidate> found;
    ASSERT_EQ(look(UvBox{8, 4, 39, 19}, false, &found), 1);
    ASSERT_EQ(found.size(), 1u);
    const PageCandidate& c = found[0];
    // The order is the entry's position counted from 1.
    EXPECT_EQ(c.order, 1u);
    EXPECT_STREQ(c.path, "/replacements/u0.png");
    EXPECT_EQ(std::tie(c.origin_u, c.origin_v, c.width, c.height), std::make_tuple(0, 0, (u16)64, (u16)64));
    // The cover is the part of the entry inside the box: u 8..39 is 32 wide and v 4..19 is 16
    // high. The origin and size above still describe the whole entry.
    EXPECT_EQ(std::tie(c.cover_u, c.cover_v, c.cover_width, c.cover_height), std::make_tuple(8, 4, (s16)32, (s16)16));
    EXPECT_TRUE(pack->fragments.back().source->used);
    EXPECT_EQ(look(UvBox{64, 0, 70, 10}), 0);   // beside the upload
    // One row below the palette there is other data, so the palette hash differs and the entry
    // drops out.
    EXPECT_EQ(gpu->lookup(texpage_of(k_page_column, 0, TEXTURE_MODE_P4) | 0, k_clut_x, k_clut_y + 1, UvBox{0, 0, 63, 63}, false), 0);
    // A page that is no page answers 0 without a memo entry.
    TextureQuery q{256, 128, TEXTURE_MODE_P4, 0, 63, 0, 63, 0, 480, gpu->vram.data(), gpu->vram.size()};
    PageCandidate out[4];
    // Starts at 9 to show that the call resets it even when it finds nothing.
    size_t count = 9;
    const size_t memo = pack->lookup_cache.entries.size();
    EXPECT_EQ(find_page_candidates(pack, &q, 0, out, 4, &count), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(pack->lookup_cache.entries.size(), memo);
    // A missing query is an error, -1, unlike the invalid page above, which counts as finding
    // nothing.
    EXPECT_EQ(find_page_candidates(pack, nullptr, 0, out, 4, &count), -1);
}

TEST_F(Lookup, PaletteRangesHashFromEntryZero) {
    // Range 3..7 hashes the five entries 0..4, whatever lies at 5..7.
    add_replacement_entry(pack, name_of(TEXTURE_KIND_UPLOAD, TEXTURE_MODE_P4, upload_hash, palette_hash(5), 16, 64, 0, 0, 64, 64, 3, 7),
                          "/r/a.png");
    const UvBox all{0, 0, 63, 63};
    EXPECT_EQ(look(all), 1);
    // Entry 6 belongs to the range 3..7 but not to the five hashed entries, so the match holds.
    // Entry 1, changed next, is among them.
    gpu->write(k_clut_x + 6, k_clut_y, 1, 1, 0x1111);
    EXPECT_EQ(look(all), 1);
    gpu->write(k_clut_x + 1, k_clut_y, 1, 1, 0x2222);
    EXPECT_EQ(look(all), 0);

    // The whole P8 palette at column 896 is the 128 entries up to 1024.
    reopen();
    gpu->palette(896, 100, pattern_pixels(128, 1, 5));
    // Page column 8 and row 1 start at (512, 256). In P8 a halfword holds two texels, so 32
    // halfwords are the entry's 64 texels.
    ASSERT_TRUE(gpu->upload(512, 256, 32, 32, pattern_pixels(32, 32, 6)));
    const u64 hash = pack->fragments.back().source->texture_hash;
    add_replacement_entry(pack, name_of(TEXTURE_KIND_UPLOAD, TEXTURE_MODE_P8, hash, palette_hash(128, 896, 100), 32, 32, 0, 0, 64, 32, 0, 255),
                          "/r/b.png");
    EXPECT_EQ(gpu->lookup(texpage_of(8, 1, TEXTURE_MODE_P8), 896, 100, UvBox{0, 0, 63, 31}, false), 1);
    // 888 is not a multiple of 16, where palettes have to start.
    EXPECT_EQ(gpu->lookup(texpage_of(8, 1, TEXTURE_MODE_P8), 888, 100, UvBox{0, 0, 63, 31}, false), 0);   // unaligned
}

TEST_F(Lookup, BlendMarkPicksBetweenEqualReplacements) {
    // The two entries differ only in the blend mark. The marked one comes first, so the unblended
    // draw shows that the mark decides and not the order of adding.
    add_upload_entry(0, 0, 64, 64, 1);
    add_upload_entry(0, 0, 64, 64, 0);
    for (bool semi : {true, false}) {
        std::vector<PageCandidate> found;
        ASSERT_EQ(look(UvBox{0, 0, 63, 63}, semi, &found), 1);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].name.semi_transparent, semi ? 1 : 0);
    }
}

TEST_F(Lookup, PagesComeBeforeUploads) {
    add_upload_entry(0, 0, 64, 64);
    // 4 halfwords by 16 rows is the 16 x 16 texel corner of the page in P4.
    const u64 page_hash = hash_vram_rect(gpu->vram.data(), gpu->vram.size(), 256, 0, 4, 16);
    add_replacement_entry(pack, name_of(TEXTURE_KIND_PAGE, TEXTURE_MODE_P4, page_hash, palette_hash(16), 64, 256, 0, 0, 16, 16, 0, 15),
                          "/r/page.png");
    std::vector<PageCandidate> found;
    ASSERT_EQ(look(UvBox{0, 0, 63, 63}, false, &found), 1);
    // Both are returned. The page entry was added second and so has order 2, yet it comes first.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].name.kind, TEXTURE_KIND_PAGE);   // though smaller
    EXPECT_EQ(found[0].order, 2u);
    EXPECT_EQ(std::tie(found[0].cover_width, found[0].cover_height), std::make_tuple((s16)16, (s16)16));
    EXPECT_EQ(found[1].name.kind, TEXTURE_KIND_UPLOAD);
}

TEST_F(Lookup, AtMost64Survivors) {
    for (u32 n : {64u, 65u}) {
        SCOPED_TRACE(n);
        reopen();
        // Lays 4 x 4 tiles in rows of 16: number 17 lands at (4, 4), and number 64, the one too
        // many, at (0, 16). All lie inside the box, so nothing but the limit removes any.
        for (u32 i = 0; i < n; ++i) add_upload_entry((u16)(i % 16 * 4), (u16)(i / 16 * 4), 4, 4);
        std::vector<PageCandidate> found;
        const i32 answer = look(UvBox{0, 0, 63, 63}, false, &found);
        if (n == 64) {
            ASSERT_EQ(answer, 1);
            ASSERT_EQ(found.size(), 64u);
            for (u32 i = 0; i < 64; ++i) EXPECT_EQ(found[i].order, i + 1);
        } else {
            // Past the limit the whole answer is an error, not the first 64.
            EXPECT_EQ(answer, -1);
            EXPECT_TRUE(found.empty());
            EXPECT_EQ(pack->message_count, 0u);   // no budget message for this
        }
    }
}

TEST_F(Lookup, AmbiguousReplacementAnswers2AlsoFromTheMemo) {
    add_upload_entry(0, 0, 64, 64);
    add_upload_entry(0, 0, 64, 64);   // the same name again
    ASSERT_TRUE(pack->entries[0].ambiguous);
    for (int pass = 0; pass < 2; ++pass) {
        // Starts with three elements so that the empty result proves the list was cleared.
        std::vector<PageCandidate> found(3);
        EXPECT_EQ(look(UvBox{0, 0, 63, 63}, false, &found), 2);
        EXPECT_TRUE(found.empty());
        // The first pass stores the answer 2. The second finds it under the same key, so the count
        // stays at one.
        EXPECT_EQ(pack->lookup_cache.entries.size(), 1u);
    }
}

TEST_F(Lookup, RegionHashMemoLimits) {
    for (u32 x : {0u, 16u, 32u}) {
        // The three regions lie side by side: texels 0, 16 and 32 are halfwords 256, 260 and 264,
        // each 4 wide.
        const u64 h = hash_vram_rect(gpu->vram.data(), gpu->vram.size(), (u16)(256 + x / 4), 100, 4, 8);
        add_replacement_entry(pack, name_of(TEXTURE_KIND_PAGE, TEXTURE_MODE_P4, h, palette_hash(16), 64, 256, (u16)x, 100, 16, 8, 0, 15),
                              "/r/p" + std::to_string(x) + ".png");
    }
    // With room for none, hashes are still computed and all three entries match. Only the memo
    // stays empty.
    pack->hash_cache_entries_limit = 0;
    std::vector<PageCandidate> found;
    ASSERT_EQ(look(UvBox{0, 100, 63, 107}, false, &found), 1);
    EXPECT_EQ(found.size(), 3u);
    EXPECT_TRUE(pack->region_hash_cache.empty());
    pack->hash_cache_entries_limit = 1;
    // The box ends at row 106 instead of 107, or the lookup memo would answer and nothing would be
    // hashed.
    ASSERT_EQ(look(UvBox{0, 100, 63, 106}, false, &found), 1);   // a new key: hashed again
    EXPECT_EQ(found.size(), 3u);
    ASSERT_EQ(pack->region_hash_cache.size(), 1u);
    // The memo holds the entry's own 8 rows, not the 7 that the box asked for.
    EXPECT_EQ(pack->region_hash_cache.front().height, 8u);
    // A write over the hashed rectangle forgets it.
    const VramRect kept{pack->region_hash_cache.front().x, 100, 4, 8};
    // Writes back the value already there: the rectangle of a write counts, not whether a pixel
    // changed.
    gpu->write((i32)kept.x, 100, 1, 1, gpu->at(kept.x, 100));
    EXPECT_TRUE(pack->region_hash_cache.empty());
}

TEST_F(Lookup, MemoKeepsThe256LatestAndForgetsWrittenPages) {
    add_upload_entry(0, 0, 64, 64);
    // 257 different keys: v_max 0..255 without blending, then v_max 0 with it. The last differs
    // from the first only in the blend flag, so both are needed to overflow the 256 places.
    for (u32 v = 0; v < 257; ++v) look(UvBox{0, 0, 63, (i32)(v & 255)}, v >= 256);
    const LookupMemo* memo = &pack->lookup_cache;
    EXPECT_EQ(memo->entries.size(), 256u);
    EXPECT_EQ(memo->order.size(), 256u);
    EXPECT_EQ(memo->order.front().v_max, 1);   // the first key went
    EXPECT_EQ(memo->order.back().semi, 1);

    reopen();
    add_upload_entry(0, 0, 64, 64);
    look(UvBox{0, 0, 63, 63});
    // Nothing was uploaded to pages 8 and 9, yet both lookups are remembered: finding nothing is
    // an answer too. The second uses the palette at column 16, so the three keys differ in page or
    // palette.
    gpu->lookup(texpage_of(8, 0, TEXTURE_MODE_P4), k_clut_x, k_clut_y, UvBox{0, 0, 15, 15}, false);
    gpu->lookup(texpage_of(9, 0, TEXTURE_MODE_P4), 16, k_clut_y, UvBox{0, 0, 15, 15}, false);
    memo = &pack->lookup_cache;
    ASSERT_EQ(memo->entries.size(), 3u);
    gpu->write(600, 200, 2, 2);   // inside page 9 (576..639)
    EXPECT_EQ(memo->entries.size(), 2u);
    // Touches only the last of the 16 palette entries at column 0. That is enough to drop both
    // remaining lookups, though neither page was written.
    gpu->write(k_clut_x + 15, k_clut_y, 1, 1);   // the palette row of the first two
    EXPECT_TRUE(memo->entries.empty());
    // The list of ages must empty together with the map, or later evictions would meet keys that
    // are gone.
    EXPECT_TRUE(memo->order.empty());
}
