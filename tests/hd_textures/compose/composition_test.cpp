// Compositions built from scripted VRAM and images: scale, the guest's
// texels beneath, candidates still decoding, alpha classes, the linear
// filter and the cache's limits.
#include "hd_textures/compose/composition.h"
#include "hd_textures/names/texture_name.h"

#include <gtest/gtest.h>
#include <vector>

namespace {
// Image hands these out as raw bytes, so the struct must stay four bytes in this order with no
// padding.
struct Rgba {
    u8 r, g, b, a;
    bool operator==(const Rgba&) const = default;
};
constexpr Rgba k_red{255, 0, 0, 255}, k_blue{0, 0, 255, 255}, k_green{0, 255, 0, 255}, k_clear{0, 0, 0, 0};

// GoogleTest finds this by argument lookup, so it has to live in the namespace of Rgba. The casts
// print numbers where u8 would print characters.
void PrintTo(const Rgba& c, std::ostream* os) { *os << (int)c.r << "," << (int)c.g << "," << (int)c.b << "," << (int)c.a; }

// An image of one colour, or of the given pixels, kept alive by the test.
struct Image {
    Image(i32 w, i32 h, Rgba fill) : width(w), height(h), rgba((size_t)w * h, fill) {}
    Image(i32 w, std::vector<Rgba> row) : width(w), height(1), rgba(std::move(row)) {}
    // The view points into rgba and owns nothing, so the Image must outlive each use of it. The
    // fourth value is the row stride in bytes.
    ReplacementImageView view() const {
        return ReplacementImageView{reinterpret_cast<const u8*>(rgba.data()), width, height, width * 4, nullptr};
    }
    i32 width, height;
    std::vector<Rgba> rgba;
};

// The image's origin is set to the corner of its cover, so its first pixel lands on the first
// covered texel. Tests vary order to make keys differ while everything else stays the same.
PageCandidate candidate(u64 order, i32 cover_u, i32 cover_v, s16 cover_w, s16 cover_h, u16 width, u16 height,
                        bool semi = false) {
    PageCandidate c{};
    c.order = order;
    c.origin_u = cover_u;
    c.origin_v = cover_v;
    c.width = width;
    c.height = height;
    c.cover_u = cover_u;
    c.cover_v = cover_v;
    c.cover_width = cover_w;
    c.cover_height = cover_h;
    c.name.semi_transparent = semi ? 1 : 0;
    return c;
}

class Compose : public ::testing::Test {
  protected:
    // A C16 query of the page at (0, 0).
    TextureQuery query(u8 u_min, u8 u_max, u8 v_min, u8 v_max, u8 mode = TEXTURE_MODE_C16) {
        // The palette position is (0, 500), which only a paletted mode reads. The query points
        // into vram, so that vector must not be resized while a query is in use.
        return TextureQuery{0, 0, mode, u_min, u_max, v_min, v_max, 0, 500, vram.data(), vram.size()};
    }
    // Key first, then build: make_composition_key also fills the palette that build_composition
    // reads. The key is made without the views, so which images are ready is not part of it. There
    // must be one view for each candidate, because one count serves both lists.
    CompositionRef build(const TextureQuery& q, const std::vector<PageCandidate>& c,
                         const std::vector<ReplacementImageView>& views, bool linear = false) {
        u16 palette[256];
        const std::vector<u64> key = make_composition_key(q, c.data(), c.size(), linear, palette);
        return build_composition(&cache, q, c.data(), views.data(), c.size(), key, palette, linear);
    }
    static Rgba at(const CompositionRef& c, i32 x, i32 y) {
        const u8* p = &c->pixels[((size_t)y * c->width + x) * 4];
        return Rgba{p[0], p[1], p[2], p[3]};
    }
    std::vector<u16> vram = std::vector<u16>(1024 * 512);
    CompositionCache cache;
};

TEST_F(Compose, HalvesAtTwiceTheScale) {
    const Image left(16, 32, k_red), right(16, 32, k_blue);
    // Each image has 16 x 32 pixels for 8 x 16 texels, a scale of 2, so the 16 x 16 area comes out
    // 32 x 32. The mask has one bit for each ready candidate, by position: two ready give 3.
    const auto c = build(query(0, 15, 0, 15), {candidate(1, 0, 0, 8, 16, 8, 16), candidate(2, 8, 0, 8, 16, 8, 16)},
                         {left.view(), right.view()});
    ASSERT_TRUE(c);
    EXPECT_EQ(std::tie(c->width, c->height), std::make_tuple(32, 32));
    EXPECT_EQ(c->mask, 3u);
    EXPECT_EQ(at(c, 0, 0), k_red);
    EXPECT_EQ(at(c, 15, 31), k_red);
    EXPECT_EQ(at(c, 16, 0), k_blue);
    EXPECT_EQ(at(c, 31, 31), k_blue);
    EXPECT_NE(c->identity & 1ull << 63, 0u);
    EXPECT_EQ(std::tie(cache.built, cache.texels, cache.bytes), std::make_tuple(1ull, 1024ull, 4096ull));
}

TEST_F(Compose, TheFinestCandidateSetsTheScale) {
    const Image fine(32, 64, k_red), coarse(8, 16, k_blue);
    // The scales are 32 / 8 = 4 and 8 / 8 = 1. The larger one sets the output at 16 * 4 = 64, and
    // the coarse image is enlarged to fill its half.
    const auto c = build(query(0, 15, 0, 15), {candidate(1, 0, 0, 8, 16, 8, 16), candidate(2, 8, 0, 8, 16, 8, 16)},
                         {fine.view(), coarse.view()});
    ASSERT_TRUE(c);
    EXPECT_EQ(std::tie(c->width, c->height), std::make_tuple(64, 64));
    EXPECT_EQ(at(c, 63, 63), k_blue);
}

TEST_F(Compose, GuestTexelsBeneathAndCandidatesStillDecoding) {
    for (u32 y = 0; y < 16; ++y)
        for (u32 x = 8; x < 16; ++x) vram[y * 1024 + x] = 0x03E0;   // green
    const Image left(8, 16, k_red), right(8, 16, k_blue);
    const std::vector<PageCandidate> both = {candidate(1, 0, 0, 8, 16, 8, 16), candidate(2, 8, 0, 8, 16, 8, 16)};
    // An empty view stands for an image still decoding. The build goes ahead with what is ready,
    // and texel (12, 3), in the second candidate's half, shows the guest's green.
    const auto partial = build(query(0, 15, 0, 15), both, {left.view(), ReplacementImageView{}});
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->mask, 1u);
    EXPECT_EQ(at(partial, 12, 3), k_green);
    EXPECT_EQ(build(query(0, 15, 0, 15), both, {left.view(), ReplacementImageView{}}), partial);
    EXPECT_EQ(cache.hits, 1u);

    // The key equals that of the partial build, so the cache must also compare the mask of ready
    // candidates. Otherwise the partial picture would be returned after the second image arrived.
    // Both results stay cached.
    const auto full = build(query(0, 15, 0, 15), both, {left.view(), right.view()});
    ASSERT_TRUE(full);
    EXPECT_NE(full, partial);
    EXPECT_EQ(full->mask, 3u);
    EXPECT_EQ(at(full, 12, 3), k_blue);
    EXPECT_EQ(cache.entries.size(), 2u);
    // No image ready: nothing to build.
    EXPECT_FALSE(build(query(0, 15, 0, 15), both, {ReplacementImageView{}, ReplacementImageView{}}));
    // Other guest texels make another key.
    vram[0] = 0x7C00;
    // The changed texel lies under the left image and can't be seen, yet it still changes the key,
    // since the key covers the guest texels of the whole area.
    const auto changed = build(query(0, 15, 0, 15), both, {left.view(), right.view()});
    EXPECT_NE(changed, full);
}

TEST_F(Compose, PalettedGuestColoursAndAlpha) {
    // The lowest four bits are the leftmost texel, so 0x3210 reads as 0, 1, 2, 3 from left to
    // right.
    vram[0] = 0x3210;   // P4 texels 0..3 take palette entries 0..3
    const u16 palette[4] = {0, 0x001F, 0x03E0, 0x8000 | 0x7C00};
    for (u32 i = 0; i < 4; ++i) vram[500 * 1024 + i] = palette[i];
    const Image far(1, 1, k_red);   // ready, but covering none of the area
    const auto c = build(query(0, 3, 0, 0, TEXTURE_MODE_P4), {candidate(1, 100, 0, 1, 1, 1, 1)}, {far.view()});
    ASSERT_TRUE(c);
    EXPECT_EQ(std::tie(c->width, c->height), std::make_tuple(4, 1));
    EXPECT_EQ(at(c, 0, 0), k_clear);
    EXPECT_EQ(at(c, 1, 0), k_red);
    EXPECT_EQ(at(c, 2, 0), k_green);
    // Entry 3 has bit 15 set, which makes the blue half transparent; entry 0 is all zero and comes
    // out clear.
    EXPECT_EQ(at(c, 3, 0), (Rgba{0, 0, 255, 128}));
}

struct AlphaCase {
    bool semi;
    Rgba texel, out;
};

TEST_F(Compose, AlphaClasses) {
    // A semi-transparent image has three output alphas, 0, 128 and 255; any other image has two,
    // split at 128. A clear result loses its colour too. Opaque black turns clear only in the
    // semi-transparent class, as the last row shows.
    const AlphaCase cases[] = {
        {true, {10, 20, 30, 200}, {10, 20, 30, 128}},
        {true, {10, 20, 30, 243}, {10, 20, 30, 255}},
        {true, {0, 0, 0, 255}, k_clear},   // opaque black of a semi-transparent image
        {true, {0, 0, 0, 0}, k_clear},
        {true, {0, 0, 0, 100}, {0, 0, 0, 128}},
        {false, {10, 20, 30, 127}, k_clear},
        {false, {10, 20, 30, 128}, {10, 20, 30, 255}},
        {false, {0, 0, 0, 255}, {0, 0, 0, 255}},
    };
    // All cases share one area and the same VRAM, so a fresh order for each keeps the cache from
    // answering with an earlier case's picture.
    u64 order = 1;
    for (const AlphaCase& a : cases) {
        const Image img(1, 1, a.texel);
        const auto c = build(query(0, 0, 0, 0), {candidate(order++, 0, 0, 1, 1, 1, 1, a.semi)}, {img.view()});
        ASSERT_TRUE(c);
        EXPECT_EQ(at(c, 0, 0), a.out);
    }
}

TEST_F(Compose, LinearFilterKeepsTransparentNeighboursOut) {
    // A 4x candidate over texels 0..1 makes the output 16 wide for texels
    // 0..3; texels 2..3 come from a 1.5x image of red, green, transparent.
    const Image fine(8, 1, k_blue);
    const Image row(3, {k_red, k_green, k_clear});
    const std::vector<PageCandidate> c = {candidate(1, 0, 0, 2, 1, 2, 1), candidate(2, 2, 0, 2, 1, 2, 1)};
    const auto filtered = build(query(0, 3, 0, 0), c, {fine.view(), row.view()}, true);
    ASSERT_TRUE(filtered);
    ASSERT_EQ(filtered->width, 16);
    // The second image spreads 3 pixels over output columns 8 to 15. The centre of column 9 falls
    // at 1.5 * 3 / 8 = 0.56, just past the centre of red at 0.5, so a little green is mixed in.
    // Column 12 falls at 1.69, between green and the clear pixel.
    const Rgba blend = at(filtered, 9, 0);   // between red and green
    EXPECT_LT(blend.r, 255);
    EXPECT_GT(blend.g, 0);
    EXPECT_EQ(at(filtered, 12, 0), k_green);   // its transparent neighbour does not darken it
    EXPECT_EQ(at(filtered, 14, 0), k_clear);
    const auto nearest = build(query(0, 3, 0, 0), c, {fine.view(), row.view()}, false);
    EXPECT_EQ(at(nearest, 9, 0), k_red);
    EXPECT_NE(nearest, filtered);   // the option is part of the key
}

TEST_F(Compose, CacheEvictsTheLeastRecentlyUsed) {
    const Image img(1, 1, k_red);
    std::vector<CompositionRef> made;
    for (u64 order = 1; order <= 256; ++order)
        made.push_back(build(query(0, 0, 0, 0), {candidate(order, 0, 0, 1, 1, 1, 1)}, {img.view()}));
    ASSERT_EQ(cache.entries.size(), 256u);
    // The 1 is the mask of ready candidates. Finding an entry also refreshes it, so made[1] is now
    // the least recently used.
    ASSERT_EQ(find_cached_composition(&cache, made[0]->key, 1), made[0]);   // used again: now the newest
    build(query(0, 0, 0, 0), {candidate(257, 0, 0, 1, 1, 1, 1)}, {img.view()});
    ASSERT_EQ(cache.entries.size(), 256u);
    // The oldest composition survived because of that lookup, and made[1] went in its place.
    EXPECT_EQ(cache.entries.front(), made[0]);
    EXPECT_EQ(find_cached_composition(&cache, made[1]->key, 1), nullptr);
    EXPECT_EQ(cache.bytes, 256u * 4);
    // Dropping empties the cache and its byte count, but the references in made share ownership
    // and keep their pixels.
    cache.drop();
    EXPECT_EQ(cache.bytes, 0u);
    EXPECT_EQ(made[1]->width, 1);   // still held by its users
}

TEST_F(Compose, RefusedSizesAndAreas) {
    struct Case {
        const char* what;
        i32 image_side;   // of a candidate 16 texels a side
        TextureQuery q;
    };
    // 272 pixels for 16 texels is a scale of 17: 256 * 17 = 4352 a side, at 4 bytes a pixel about
    // 72 MiB. A scale of 33 gives 8448 columns, too wide although the picture is small in bytes.
    // The last page starts at 960, and 256 halfwords from there end at 1216, beyond the 1024 of a
    // row.
    const Case cases[] = {
        {"above 64 MiB", 16 * 17, query(0, 255, 0, 255)},
        {"above 8192 a side", 16 * 33, query(0, 255, 0, 0)},
        {"past VRAM's right edge", 16, TextureQuery{960, 0, TEXTURE_MODE_C16, 0, 255, 0, 0, 0, 500, vram.data(), vram.size()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Image img(c.image_side, c.image_side, k_red);
        EXPECT_FALSE(build(c.q, {candidate(1, 0, 0, 16, 16, 16, 16)}, {img.view()}));
    }
    // A refusal leaves no trace in the cache, neither in the count nor as an entry.
    EXPECT_EQ(cache.built, 0u);
    EXPECT_TRUE(cache.entries.empty());
}
}  // namespace
