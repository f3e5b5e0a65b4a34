// The wide draw queue's decisions and the check-mask stencil of the side
// surfaces: the centre skip, pending rectangles and margins-only rebuilds,
// the tiled stencil rebuild and the scratch refusal.
#include <iterator>
#include <string>
#include <vector>

#include "render_gl/context/gl_api.h"
#include "render_gl/draw/gl_batch.h"
#include "render_gl/draw/gl_draw_state.h"
#include "render_gl/draw/gl_mask_stencil.h"
#include "render_gl/gl_options.h"
#include "render_gl/surfaces/gl_surfaces.h"
#include "render_gl/vram/gl_scratch.h"
#include "render_gl/wide/gl_wide.h"
#include "render_gl/wide/gl_wide_queue.h"
#include "tests/render_gl/gl_fixture.h"

using namespace gl_test;

namespace {

// Checks the bookkeeping around the side surface: what replication queues, which pending stencil
// rectangle it leaves in the slot, and how that rectangle is rebuilt in tiles. Fixture tests start
// with a 426-column surface and key 0 as target, so VRAM x maps to side x + 53 and the 4:3 centre
// is columns 53 to 373, the end exclusive. The queue tests stub the draws and read only counts and
// bounds, while the wide rebuild test reads real stencil pixels back.
class GlWideStencil : public GlFixture {
  protected:
    void SetUp() override {
        GlFixture::SetUp();
        ASSERT_TRUE(start());
        gl_draw_state_reset();
        gl_configure_wide_surface(426, 53);
        // The target must be begun here because slot() indexes the slots with target_slot; a
        // failed assertion in SetUp keeps the test body from running.
        ASSERT_EQ(gl_begin_wide_target(0), 1);
    }
    void TearDown() override {
        // The stub is set outside the fixture object and would otherwise still replace the draws
        // in later tests.
        gl_wide_set_draw_stub(nullptr);
        GlFixture::TearDown();
    }
    static const GlWideSlot& slot() { return gl_wide.slots[gl_wide.target_slot]; }
};

// A textured quad at x .. x + 16 as two triangles of the textured batch.
std::vector<TexturedVertex> quad(float x) {
    std::vector<TexturedVertex> v(6);
    const float xs[6] = {x, x + 16, x, x + 16, x, x + 16}, ys[6] = {10, 10, 26, 10, 26, 26};
    for (i32 i = 0; i < 6; ++i) v[(size_t)i].x = xs[i], v[(size_t)i].y = ys[i];
    return v;
}

// Draws stubbed: only what is queued and when is under test.
void stub(const WideQueueEntry&, const float*) {}

TEST_F(GlWideStencil, TexturedWorldBatchesInsideTheCentreAreLeftToTheCompose) {
    gl_wide_set_draw_stub(stub);
    GlTexturedKey key{};
    key.semi = -1;
    struct Case {
        const char* what;
        float x;
        i32 cls;
        bool fast;
        i32 queued;
    };
    // Quads are 16 wide, so x 100 spans 100 to 116 and stays inside 0 to 320, while -8 and 310
    // (ending at 326) cross an edge. Only class 0, wholly inside, with the fast path on, queues
    // nothing.
    const Case cases[] = {
        {"world, inside the 4:3 span", 100.0f, 0, true, 0},
        {"world, over the left edge", -8.0f, 0, true, 1},
        {"world, over the right edge", 310.0f, 0, true, 1},
        {"HUD inside the span", 100.0f, 1, true, 1},
        {"world inside, fast path off", 100.0f, 0, false, 1},
    };
    for (const Case& c : cases) {
        set_wide_fast(c.fast);
        key.wide_class = c.cls;
        const std::vector<TexturedVertex> v = quad(c.x);
        gl_wide_replicate_textured(&key, v.data(), 6);
        EXPECT_EQ(gl_wide_queue_entries(), c.queued) << c.what;
        // Empties the queue so that the next case counts from zero.
        gl_flush_wide_queue();
    }
    // The last case leaves the fast path off.
    set_wide_fast(1);
}

TEST_F(GlWideStencil, ReplicatedBatchesGrowThePendingRectangle) {
    gl_wide_set_draw_stub(stub);
    GlColorKey key = {-1, 0, 0, 0, 0, false};
    ColorVertex v[3] = {};
    // The bounds are x -10 to 30 and y 20 to 40, giving -10 + 53 - 2 = 41, 30 + 53 + 3 = 86, 20 -
    // 2 = 18 and 40 + 3 = 43.
    v[0].x = -10, v[0].y = 20, v[1].x = 30, v[1].y = 20, v[2].x = 0, v[2].y = 40;
    gl_wide_replicate_color(&key, v, 3, false);
    // Side-surface x = VRAM x + 53; grown by 2 before and 3 after.
    EXPECT_EQ(slot().stencil_x0, 41);
    EXPECT_EQ(slot().stencil_x1, 86);
    EXPECT_EQ(slot().stencil_y0, 18);
    EXPECT_EQ(slot().stencil_y1, 43);
    gl_flush_wide_queue();
    gl_draw.check_mask = 1;   // a check-mask batch leaves it as it is
    // Were this batch counted, the right bound would move to 330 + 53 + 3 = 386.
    v[0].x = 300, v[1].x = 330;
    gl_wide_replicate_color(&key, v, 3, false);
    EXPECT_EQ(slot().stencil_x1, 86);
    gl_draw.check_mask = 0;
}

TEST_F(GlWideStencil, MarginsOnlyRebuildKeepsTheCentrePending) {
    const i32 s = gl_wide.target_slot;
    // The margins-only pass takes columns 10 to 53 and 373 to 400, so 53 to 373 stays pending with
    // its rows unchanged.
    gl_wide_mark_stencil_rect(s, 10, 0, 400, 100);
    gl_wide_flush_stencil_rect(s, true);
    EXPECT_EQ(slot().stencil_x0, 53);
    EXPECT_EQ(slot().stencil_x1, 373);
    EXPECT_EQ(slot().stencil_y1, 100);
    gl_wide_flush_stencil_rect(s, false);
    // An empty rectangle is one whose start is not below its end, hence the comparison instead of
    // fixed values.
    EXPECT_GE(slot().stencil_x0, slot().stencil_x1) << "a full rebuild empties it";
    gl_wide_mark_stencil_rect(s, 0, 0, 40, 10);   // the left margin only
    gl_wide_flush_stencil_rect(s, true);
    EXPECT_GE(slot().stencil_x0, slot().stencil_x1);
    // Marking clamps to the 426 x 512 surface.
    gl_wide_mark_stencil_rect(s, -5, -5, 900, 900);
    EXPECT_EQ(slot().stencil_x0, 0);
    EXPECT_EQ(slot().stencil_x1, 426);
    EXPECT_EQ(slot().stencil_y1, 512);
}

// A 5,000-pixel-wide rebuild runs in tile columns of 2048, 2048 and 904.
TEST(GlStencilTiles, WideRectanglesAreCutInto2048PixelTiles) {
    // Rows -4 to 2596 are clipped to start at 0, leaving 2048 + 548; columns 10 to 5010 split at
    // 2058 and 4106. Tiles run left to right, then down.
    const std::vector<GlStencilTile> tiles = gl_stencil_tiles(6000, 3000, 10, -4, 5000, 2600);
    const GlStencilTile want[] = {{10, 0, 2048, 2048},   {2058, 0, 2048, 2048},   {4106, 0, 904, 2048},
                                  {10, 2048, 2048, 548}, {2058, 2048, 2048, 548}, {4106, 2048, 904, 548}};
    ASSERT_EQ(tiles.size(), std::size(want));
    for (size_t i = 0; i < tiles.size(); ++i) {
        EXPECT_EQ(tiles[i].x, want[i].x) << i;
        EXPECT_EQ(tiles[i].y, want[i].y) << i;
        EXPECT_EQ(tiles[i].w, want[i].w) << i;
        EXPECT_EQ(tiles[i].h, want[i].h) << i;
    }
    // x 100 is already the exclusive right edge of a 100-pixel surface.
    EXPECT_TRUE(gl_stencil_tiles(100, 100, 100, 0, 10, 10).empty()) << "clipped away";
}

// Bit 0 ends set exactly where alpha holds the mask bit, in each tile
// column of a side surface wider than one tile.
TEST_F(GlWideStencil, WideRebuildCoversEveryTileColumn) {
    gl_configure_wide_surface(4000, 100);
    const GLuint fb = gl_get_wide_surface(7);
    ASSERT_NE(fb, 0u);
    gl.BindFramebuffer(GL_FRAMEBUFFER, fb);
    gl.Enable(GL_SCISSOR_TEST);
    gl.ClearColor(0, 0, 0, 1);
    for (i32 x : {100, 2100, 3999}) {
        gl.Scissor(x, 5, 1, 1);
        gl.Clear(GL_COLOR_BUFFER_BIT);
    }
    // A scissor left on would still limit later drawing to the last single pixel.
    gl.Disable(GL_SCISSOR_TEST);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl_stencil_from_mask(fb, 4000, 512, 0, 0, 4000, 512);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fb);
    // Besides the three marked columns, this reads direct neighbours and both sides of the tile
    // seam at 2048.
    for (i32 x : {100, 2100, 3999, 101, 2047, 2048, 3998}) {
        // Starting with bit 0 set makes a read that writes nothing fail on the unmarked columns.
        u32 stencil = 7;
        gl.ReadPixels(x, 5, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_INT, &stencil);
        const bool set = x == 100 || x == 2100 || x == 3999;
        EXPECT_EQ(stencil & 1, set ? 1u : 0u) << x;
    }
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

TEST_F(GlWideStencil, ScratchRefusalIsPrintedOnce) {
    GLuint texture = 0;
    gl.GenTextures(1, &texture);
    i32 w = 64, h = 64;
    bool refused = false;
    const i32 kept = gl_scale.gpu_max_dim;
    // A lowered limit forces the refusal whatever the real GPU allows. The second request is
    // refused silently through the shared flag, and 32 x 32 succeeds because it fits the recorded
    // 64 x 64.
    gl_scale.gpu_max_dim = 1000;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(gl_ensure_scratch_texture(texture, &w, &h, 2048, 100, "copy/stencil scratch", &refused));
    EXPECT_FALSE(gl_ensure_scratch_texture(texture, &w, &h, 4096, 100, "copy/stencil scratch", &refused));
    EXPECT_TRUE(gl_ensure_scratch_texture(texture, &w, &h, 32, 32, "copy/stencil scratch", &refused));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "corvane: GL copy/stencil scratch 2048x100 refused (GPU limit 1000); kept at 64x64\n");
    gl_scale.gpu_max_dim = kept;
    gl.DeleteTextures(1, &texture);
}

}  // namespace
