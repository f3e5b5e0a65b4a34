// The draw-time lookup of the session over a config.yaml pack: the shared
// checks, the texture window, dump requests, a single replacement, the
// renderer's cache, and a composition where no single candidate covers.
#include "hd_textures/names/vram_hash.h"
#include "hd_textures/packs/yaml_pack.h"
#include "present/png_write.h"
#include "tests/hd_textures/session/session_fixture.h"
#include "tests/hd_textures/tracked_vram.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <thread>

namespace {
constexpr u32 k_page = 10 | TEXTURE_MODE_C16 << 7;   // page_x 640, where the 16 x 16 upload lies

// A 2x replacement image: 32 x 32 pixels, each telling where it is.
std::vector<u8> replacement_pixels() {
    std::vector<u8> rgba(32 * 32 * 4);
    for (u32 y = 0; y < 32; ++y)
        for (u32 x = 0; x < 32; ++x) {
            u8* p = &rgba[(y * 32 + x) * 4];
            p[0] = (u8)(x * 8);
            p[1] = (u8)(y * 8);
            p[2] = 200;
            p[3] = 255;
        }
    return rgba;
}

class LookupSession : public SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        const std::vector<u16> texels = pattern_pixels(16, 16, 5);
        char name[128];
        std::snprintf(name, sizeof name, "texupload-C16-%016" PRIX64 "-16x16-0-0-16x16.png",
                      hash_vram_words(texels.data(), texels.size()));
        fs::create_directories(root / "replacements");
        FILE* f = std::fopen((root / "replacements" / name).string().c_str(), "wb");
        ASSERT_TRUE(f);
        const std::vector<u8> rgba = replacement_pixels();
        ASSERT_TRUE(png_write_rgba(f, rgba.data(), 32, 32));
        std::fclose(f);
        put_file(root / "config.yaml", "DumpC16Textures: true\n");
        ASSERT_EQ(open(root, 1, 0), 1);
        upload(640, 0, 16, 16, texels);
    }
    int look(UvBox box, HdReplacement* out, u32 texpage = k_page, u32 window = 0) {
        return hd_lookup_replacement(texpage, 0, 0, &box, window, 0, out);
    }
    // Asks until the pack's worker has decoded what the answer needs.
    int look_ready(UvBox box, HdReplacement* out, u32 window = 0) {
        for (int i = 0; i < 500; ++i) {
            if (look(box, out, k_page, window)) return 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }
    size_t dump_records() { return yaml()->fragments.empty() ? 0 : yaml()->fragments[0].source->palette_records.size(); }
};

TEST_F(LookupSession, SingleReplacementAndTheRenderersCache) {
    HdReplacement r{};
    ASSERT_EQ(look_ready(UvBox{0, 0, 15, 15}, &r), 1);
    EXPECT_EQ(r.kind, HD_KIND_YAML);
    EXPECT_EQ(std::tie(r.width, r.height, r.row_bytes), std::make_tuple(32, 32, 128));
    EXPECT_EQ(std::tie(r.map_u0, r.map_v0, r.map_width, r.map_height), std::make_tuple(0, 0, 16, 16));
    EXPECT_EQ(r.key, 1u);
    EXPECT_EQ(r.generation, hd_generation());
    ASSERT_TRUE(r.pixels);
    EXPECT_EQ(std::vector<u8>(r.pixels, r.pixels + 32 * 32 * 4), replacement_pixels());
    ASSERT_TRUE(r.holder);
    hd_release_replacement(&r);
    EXPECT_EQ(r.holder, nullptr);
    EXPECT_EQ(r.key, 0u);

    g_gl_record.cached = true;   // the renderer holds (1, generation): no pixels needed
    ASSERT_EQ(look(UvBox{2, 3, 9, 9}, &r), 1);
    EXPECT_EQ(r.pixels, nullptr);
    EXPECT_EQ(std::tie(r.width, r.height), std::make_tuple(7, 9));
    hd_release_replacement(&r);
    hd_release_replacement(nullptr);

    HdTextureDiag d{};
    hd_diag(&d);
    EXPECT_GE(d.lookups, 2u);
    EXPECT_EQ(d.replacements_served, 2u);
    EXPECT_GE(d.matches, 2u);
}

TEST_F(LookupSession, CompositionWhereTheReplacementCoversPart) {
    HdReplacement r{};
    ASSERT_EQ(look_ready(UvBox{8, 0, 23, 15}, &r), 1);   // 16..23 lies beside the upload
    EXPECT_EQ(r.kind, HD_KIND_COMPOSITION);
    EXPECT_EQ(std::tie(r.width, r.height), std::make_tuple(32, 32));
    EXPECT_EQ(std::tie(r.map_u0, r.map_v0, r.map_width, r.map_height), std::make_tuple(8, 0, 16, 16));
    EXPECT_NE(r.key & 1ull << 63, 0u);
    // Left half from the replacement (its columns 16..31), right half the guest's texels.
    EXPECT_EQ(r.pixels[0], 16 * 8);
    EXPECT_EQ(r.pixels[2], 200);
    EXPECT_EQ(r.pixels[16 * 4 + 3], 0);   // VRAM beside the upload is 0: transparent
    HdReplacement again{};
    ASSERT_EQ(look(UvBox{8, 0, 23, 15}, &again), 1);
    EXPECT_EQ(again.key, r.key);
    hd_release_replacement(&again);
    hd_close_session();   // the answer keeps its composition alive
    EXPECT_EQ(r.pixels[0], 16 * 8);
    hd_release_replacement(&r);
}

TEST_F(LookupSession, TextureWindowMapsTheBox) {
    HdReplacement r{};
    EXPECT_EQ(look(UvBox{24, 0, 31, 7}, &r), 0);   // beside the upload: nothing covers it
    const u32 mask31 = 31;                          // mask x 31, offset 0: 24..31 become 0..7
    ASSERT_EQ(look_ready(UvBox{24, 0, 31, 7}, &r, mask31), 1);
    EXPECT_EQ(r.kind, HD_KIND_YAML);
    hd_release_replacement(&r);
}

TEST_F(LookupSession, ChecksAndDumpRequests) {
    HdReplacement r{};
    r.key = 99;
    const u32 mode3 = 10 | 3 << 7;
    struct Case {
        const char* what;
        u32 texpage;
        UvBox box;
    };
    const Case refused[] = {
        {"colour mode 3", mode3, UvBox{0, 0, 15, 15}},
        {"reversed box", k_page, UvBox{9, 0, 8, 15}},
        {"box past 255", k_page, UvBox{0, 0, 256, 15}},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(look(c.box, &r, c.texpage), 0);
        EXPECT_EQ(r.key, 0u);
        draw(c.texpage, c.box);
    }
    EXPECT_EQ(hd_lookup_replacement(k_page, 0, 0, nullptr, 0, 0, &r), 0);
    EXPECT_EQ(hd_lookup_replacement(k_page, 0, 0, nullptr, 0, 0, nullptr), 0);
    EXPECT_EQ(dump_records(), 0u);   // replacements only: no dump requested either

    // Dumping on, replacements off: the draw is dumped and nothing answers.
    ASSERT_EQ(open(root, 0, 1), 1);
    upload(640, 0, 16, 16, pattern_pixels(16, 16, 5));
    EXPECT_EQ(look(UvBox{0, 0, 15, 15}, &r), 0);
    EXPECT_EQ(dump_records(), 1u);
    // A request marks the snapshot it samples as used.
    u8& used = yaml()->fragments[0].source->used;
    used = 0;
    hd_suppress_dumps(1);
    EXPECT_EQ(look(UvBox{0, 0, 7, 7}, &r), 0);
    draw(k_page, UvBox{0, 0, 3, 3});
    EXPECT_EQ(used, 0);
    hd_suppress_dumps(0);
    draw(mode3, UvBox{0, 0, 3, 3});
    EXPECT_EQ(used, 0);
    draw(k_page, UvBox{0, 0, 3, 3});
    EXPECT_EQ(used, 1);
    HdTextureDiag d{};
    hd_diag(&d);
    EXPECT_EQ(d.lookups, 4u);   // two lookups, two dumps that passed the checks
    EXPECT_EQ(d.replacements_served, 0u);

    hd_set_vram(nullptr);   // before the VRAM is known nothing is looked at
    used = 0;
    draw(k_page, UvBox{0, 0, 5, 5});
    EXPECT_EQ(used, 0);
}
}  // namespace
