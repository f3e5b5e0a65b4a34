// The automatic UI squash from a guest program to VRAM: the fixture program
// ws_hud draws a GTE-projected triangle and, in the front ordering-table
// layer, two HUD panels at the view's left and right edges, all by one
// linked-list DMA. In mode 1 at 16:9 with auto_ui_squash on, the panels
// are squashed by 3/4 about their groups' anchors (the left and right
// view edges) while the scene is left to the GTE's own squash; at 4:3 the
// picture is what widescreen off gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/abi/cpu_context.h"
#include "core/boot/bare_run.h"
#include "core/boot/exe_image.h"
#include "devices/mdec.h"
#include "gpu/commands/gpu.h"
#include "gpu/renderer/renderer.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/dl_index/ws_ui_index.h"
#include "machine/machine.h"

namespace {

constexpr u32 HUD_TOP = 8, HUD_BOTTOM = 24;   // rows of both panels
constexpr u16 RED = 0x001F, BLUE = 0x7C00;

std::string fixture_path() { return std::string(CORVANE_BINARY_DIR) + "/guest/tests/ws_hud.exe"; }

struct HudRun {
    std::vector<u16> vram;
    u32 index_generation;   // the display-list index was built when above 0
};

HudRun run_program(i32 aspect_w, i32 aspect_h, i32 mode, bool auto_ui) {
    static CpuContext ctx;
    std::string error;
    const ExeImage exe = exe_load_file(fixture_path(), &error);
    EXPECT_TRUE(exe.valid) << error;
    renderer_select(RENDERER_SOFTWARE);
    bare_machine_reset(&ctx, nullptr);
    mdec_reset();
    EXPECT_TRUE(exe_copy_into_ram(exe, &error)) << error;
    exe_set_start_registers(&ctx, exe);
    ws_set_full_2d(true);   // no menus here: every frame is a game frame
    ws_set_auto_ui_squash(auto_ui);
    ws_configure(aspect_w, aspect_h, 0, false, mode);
    const u32 generation = ws_ui_index_generation();
    const BareRunResult r = bare_run(&ctx, BareRunLimits{20000000, true});
    EXPECT_EQ(r.stop, BARE_STOP_LOOP) << bare_stop_name(r.stop) << " at " << std::hex << r.pc;
    HudRun out{std::vector<u16>(gpu_get_vram(), gpu_get_vram() + 1024 * 512),
            ws_ui_index_generation() - generation};
    ws_configure(4, 3, 0, false, 0);
    ws_set_auto_ui_squash(false);
    ws_set_full_2d(false);
    return out;
}

// Columns of row y holding `colour`, as [first, last].
void extent(const std::vector<u16>& v, u32 y, u16 colour, i32* first, i32* last) {
    *first = -1, *last = -1;
    for (i32 x = 0; x < 1024; ++x)
        if (v[y * 1024 + x] == colour) {
            if (*first < 0) *first = x;
            *last = x;
        }
}

class WsHudProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(fixture_path())) GTEST_SKIP() << "guest fixtures not built (no cross compiler)";
    }
};

}  // namespace

TEST_F(WsHudProgram, FourThreeDrawsWhatWidescreenOffDraws) {
    const HudRun off = run_program(4, 3, 0, false);
    for (i32 mode : {1, 2}) {
        EXPECT_TRUE(run_program(4, 3, mode, true).vram == off.vram) << "mode " << mode << " at 4:3";
    }
    i32 first, last;
    extent(off.vram, HUD_TOP, RED, &first, &last);
    EXPECT_EQ(first, 8);
    EXPECT_EQ(last, 47);
    extent(off.vram, HUD_BOTTOM - 1, BLUE, &first, &last);
    EXPECT_EQ(first, 272);
    EXPECT_EQ(last, 311);
    size_t scene = 0;
    for (u16 px : off.vram) scene += px == 0x03E0;
    EXPECT_GT(scene, 500u) << "the projected triangle";
}

TEST_F(WsHudProgram, SixteenNineSquashesTheHudAboutItsAnchors) {
    const HudRun plain = run_program(16, 9, 1, false);   // the GTE squash only
    const HudRun squashed = run_program(16, 9, 1, true);
    if (squashed.index_generation == 0)
        GTEST_SKIP() << "the display-list index is not built in this tree (its least form)";
    // The scene is the GTE's: every row below the HUD is the same.
    for (u32 y = HUD_BOTTOM; y < 512; ++y)
        for (u32 x = 0; x < 1024; ++x)
            ASSERT_EQ(squashed.vram[y * 1024 + x], plain.vram[y * 1024 + x]) << x << "," << y;
    // The left panel about x 0: 8 -> 6, 40 wide -> 30. The right one about
    // x 320: 272 -> 284, 30 wide.
    for (u32 y = HUD_TOP; y < HUD_BOTTOM; ++y) {
        i32 first, last;
        extent(squashed.vram, y, RED, &first, &last);
        EXPECT_EQ(first, 6) << "row " << y;
        EXPECT_EQ(last, 35) << "row " << y;
        extent(squashed.vram, y, BLUE, &first, &last);
        EXPECT_EQ(first, 284) << "row " << y;
        EXPECT_EQ(last, 313) << "row " << y;
    }
}
