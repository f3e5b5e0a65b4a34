// The VRAM slots of the "opengl" table against the software rasteriser:
// fills, copies, uploads and pokes give the same VRAM at scales 1 and 2,
// the copy's own rule (no wrap, the whole rectangle at once), the golden
// block scene, and every 16-bit value through the GPU copy and back.
#include "gpu/commands/gpu.h"
#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_objects.h"
#include "render_gl/vram/gl_coherence.h"
#include "tests/gpu/golden_image.h"
#include "tests/render_gl/gl_compare.h"

using namespace gl_test;

namespace {
using GlVram = GlCompareFixture;

// GP0 words: fill (colour, y:x, h:w), copy (src, dst, h:w), mask bits.
void fill(u32 bgr, i32 x, i32 y, i32 w, i32 h) {
    for (u32 word : {0x02000000u | bgr, (u32)(y << 16 | x), (u32)(h << 16 | w)}) gpu_write_gp0(word);
}
void copy(i32 sx, i32 sy, i32 dx, i32 dy, i32 w, i32 h) {
    for (u32 word : {0x80000000u, (u32)(sy << 16 | sx), (u32)(dy << 16 | dx), (u32)(h << 16 | w)}) gpu_write_gp0(word);
}
void mask_bits(bool set, bool check) { gpu_write_gp0(0xE6000000u | (set ? 1 : 0) | (check ? 2 : 0)); }
// A w x h block of `pixels` through the data port.
void upload(i32 x, i32 y, i32 w, i32 h, const std::function<u16(i32, i32)>& pixel) {
    for (u32 word : {0xA0000000u, (u32)(y << 16 | x), (u32)(h << 16 | w)}) gpu_write_gp0(word);
    std::vector<u16> p;
    for (i32 j = 0; j < h; ++j)
        for (i32 i = 0; i < w; ++i) p.push_back(pixel(i, j));
    if (p.size() & 1) p.push_back(0);
    for (size_t i = 0; i < p.size(); i += 2) gpu_write_gp0(p[i] | (u32)p[i + 1] << 16);
}
u16 pattern(i32 i, i32 j) { return (u16)((i * 37 + j * 1031) ^ (j << 9)); }
}  // namespace

TEST_F(GlVram, BlockScenesAreExactAtOneAndTwoX) {
    const struct {
        const char* name;
        Scene scene;
    } scenes[] = {
        {"fills crossing both edges",
         [] {
             fill(0x00FF00, 1008, 500, 32, 20);
             fill(0x0000FF, 16, 16, 64, 32);
             fill(0xFF00FF, 0, 0, 0, 10);   // width 0: nothing
         }},
        {"uploads crossing both edges",
         [] {
             upload(1020, 508, 16, 16, pattern);
             upload(500, 200, 33, 7, pattern);
         }},
        {"pokes",
         [] {
             for (auto p : {std::pair{10, 5}, {11, 5}, {-1, 0}, {1024, 3}, {5000, 600}, {1023, 511}})
                 renderer_poke(p.first, p.second, (u16)(0x8000 | (p.first & 0x7FFF)));
         }},
        {"copies within the VRAM", [] {
             upload(0, 0, 64, 32, pattern);
             copy(0, 0, 200, 100, 64, 32);      // apart
             copy(0, 0, 40, 0, 64, 32);         // onto itself, moving right on the same rows
             copy(960, 480, 0, 300, 64, 32);    // from the far corner, no wrap
         }},
    };
    for (const auto& s : scenes) {
        SCOPED_TRACE(s.name);
        const Vram want = software(s.scene);
        for (i32 scale : {1, 2}) {
            const Vram got = opengl(s.scene, scale);
            EXPECT_TRUE(vram_exact(got, want, std::string(s.name).substr(0, 5) + "_" + std::to_string(scale)))
                << scale << "x";
        }
    }
}

// Every set/check combination of copies onto a block whose left half has
// the mask bit set; the sources mix set and clear mask bits. A checked copy
// then goes over the result, so the stencil mirror must follow too.
TEST_F(GlVram, CopiesOntoMaskedPixelsFollowTheMaskBits) {
    for (int set = 0; set < 2; ++set)
        for (int check = 0; check < 2; ++check) {
            SCOPED_TRACE(testing::Message() << "set " << set << " check " << check);
            const Scene scene = [&] {
                upload(0, 0, 32, 16, [](i32 i, i32 j) { return (u16)(((i + j) & 1 ? 0x8000 : 0) | (i * 33 + j)); });
                upload(100, 0, 32, 16, [](i32 i, i32) { return (u16)(i < 16 ? 0x801F : 0x03E0); });
                mask_bits(set, check);
                copy(0, 0, 100, 0, 32, 16);
                // A checked copy over it sees the mask bits the first one left.
                mask_bits(false, true);
                copy(0, 8, 100, 0, 32, 8);
                // A fill ignores the mask test and clears the bit, whatever set-mask says.
                fill(0xFF0000, 200, 0, 16, 16);
                fill(0x00FF00, 100, 8, 16, 4);
                mask_bits(false, false);
            };
            const Vram want = software(scene);
            EXPECT_EQ(want[8 * 1024 + 100], 0x03E0) << "the software fill kept a mask bit";
            for (i32 scale : {1, 2})
                EXPECT_TRUE(vram_exact(opengl(scene, scale), want, "mask" + std::to_string(set * 2 + check)))
                    << scale << "x";
        }
}

// The GPU copy does not wrap and moves the whole rectangle at once: a copy
// onto its own rows below reads the source as it was, and one from x 1000
// of width 64 copies the 24 columns inside the VRAM.
TEST_F(GlVram, CopyMovesTheWholeRectangleWithoutWrapping) {
    for (i32 scale : {1, 2}) {
        SCOPED_TRACE(scale);
        ASSERT_TRUE(start_opengl(scale));
        upload(200, 100, 64, 32, pattern);
        copy(200, 100, 210, 105, 64, 32);
        upload(1000, 50, 24, 8, pattern);
        upload(0, 50, 40, 8, [](i32, i32) { return (u16)0x7FFF; });   // where a wrapping copy would read
        copy(1000, 50, 300, 300, 64, 8);
        const Vram v = read_vram();
        for (i32 j = 0; j < 32; ++j)
            for (i32 i = 0; i < 64; ++i) ASSERT_EQ(v[(105 + j) * 1024 + 210 + i], pattern(i, j)) << i << "," << j;
        for (i32 j = 0; j < 8; ++j) {
            for (i32 i = 0; i < 24; ++i) ASSERT_EQ(v[(300 + j) * 1024 + 300 + i], pattern(i, j));
            for (i32 i = 24; i < 64; ++i) ASSERT_EQ(v[(300 + j) * 1024 + 300 + i], 0) << i;
        }
    }
}

// The golden block scene of the software rasteriser, through the opengl
// table: equal but where the GPU rule differs (the copy moving down onto
// its own rows, the wrapping-source copy, and the later copy whose source
// overlaps the first one's destination).
TEST_F(GlVram, GoldenBlocksMatchOutsideTheGpuCopyRule) {
    std::vector<u8> bytes;
    ASSERT_TRUE(read_golden(golden_dir() + "/blocks.vram.z", &bytes));
    Vram want(1024 * 512);
    for (size_t i = 0; i < want.size(); ++i) want[i] = (u16)(bytes[2 * i] | bytes[2 * i + 1] << 8);
    const std::vector<Exclusion> gpu_rule = {{210, 105, 273, 136}, {300, 300, 319, 309}, {390, 295, 443, 321}};
    for (i32 scale : {1, 2}) {
        const Vram got = opengl([] { feed_stream(golden_dir() + "/blocks.gp0"); }, scale);
        EXPECT_TRUE(vram_exact(got, want, "blocks_" + std::to_string(scale), gpu_rule)) << scale << "x";
    }
}

// All 65,536 values uploaded, copied on the GPU (so they pass through the
// surface and the 15-bit pack) and read back bit for bit.
TEST_F(GlVram, EverySixteenBitValueSurvivesTheGpuCopy) {
    for (i32 scale : {1, 2}) {
        SCOPED_TRACE(scale);
        ASSERT_TRUE(start_opengl(scale));
        upload(0, 0, 256, 256, [](i32 i, i32 j) { return (u16)(j * 256 + i); });
        copy(0, 0, 512, 256, 256, 256);
        const Vram v = read_vram();
        for (i32 j = 0; j < 256; ++j)
            for (i32 i = 0; i < 256; ++i) ASSERT_EQ(v[(256 + j) * 1024 + 512 + i], (u16)(j * 256 + i));
        EXPECT_FALSE(gl_drain_errors());
    }
}
