// The CPU picture before a present: the 24-bit conversion with its crop,
// blackout and right margin; 60 FPS smoothing; the frame blend.
#include "app/frame/present_image.h"
#include "app/options/run_options.h"
#include "core/abi/cpu_context.h"
#include "devices/mdec_internal.h"
#include "gpu/widescreen/display_info.h"
#include "gpu/commands/gpu.h"
#include "gpu/commands/gpu_regs.h"
#include "platform/switches.h"

#include <gtest/gtest.h>
#include <vector>

namespace {
constexpr u32 k_black = 0xFF000000u;

// Row r of VRAM holds bytes r*16 + n, so a 24-bit pixel of source row r at
// column c is (r*16 + 3c, +1, +2).
void fill_vram_rows(u32 rows) {
    for (u32 r = 0; r < rows; ++r)
        for (u32 n = 0; n < 64; ++n) {
            u16& p = gpu_get_vram()[r * 1024 + n / 2];
            const u8 b = (u8)(r * 16 + n);
            p = (n & 1) ? (u16)((p & 0x00FF) | b << 8) : (u16)((p & 0xFF00) | b);
        }
}

u32 pixel(u32 row, u32 col) {
    const u32 b = row * 16 + 3 * col;
    return k_black | (b & 0xFF) << 16 | ((b + 1) & 0xFF) << 8 | ((b + 2) & 0xFF);
}

GpuDisplayInfo movie(i32 width) {
    GpuDisplayInfo d{};
    d.width = width;
    d.height = 3;
    d.frame_lines = 5;
    d.crop_top = 1;
    d.crop_skip = 2;
    d.depth24 = 1;
    return d;
}

class PresentImage : public testing::Test {
  protected:
    void SetUp() override {
        host_run_options() = RunOptions();
        host_present_image_reset();
        gpu_power_on();
        g_gpu.display_depth = 1;
        fill_vram_rows(8);
        g_mdec.last_decode_cycle = MDEC_NO_DECODE;
        cycle_counter = 100000000;
    }
    void TearDown() override {
        host_run_options() = RunOptions();
        host_present_image_reset();
        gpu_power_on();
        runtime_switches = RuntimeSwitches();
    }
};
}  // namespace

// Rows before the crop start and after the display stay black; the shown
// rows come from the crop skip on; the right margin is blacked from the
// last upload's edge or `margin` columns in.
TEST_F(PresentImage, TwentyFourBitConversionAndItsRightMargin) {
    struct Case {
        const char* what;
        i32 width, margin;
        u32 extent;      // columns of the last large upload (0 none)
        i32 kept;        // converted columns left unblacked
    };
    const Case cases[] = {
        {"no margin", 16, 0, 0, 16},
        {"margin 8 without an upload: width - 8", 16, 8, 0, 8},
        {"an upload 8 columns wide: 5 pixels of fresh bytes", 16, 8, 8, 5},
        {"an upload wider than width - margin: width - margin", 16, 8, 20, 8},
        {"narrower than 8: nothing blacked", 6, 8, 0, 6},
        {"margin at the width: nothing blacked", 8, 8, 0, 8},
    };
    for (const Case& c : cases) {
        host_run_options().depth24_trailing_margin = c.margin;
        g_gpu.display24_upload_extent = c.extent;
        const GpuDisplayInfo d = movie(c.width);
        std::vector<u32> buf((size_t)c.width * 5, 0x12345678u);
        host_convert_24bit_display(&d, buf.data(), c.width);
        for (i32 row = 0; row < 5; ++row)
            for (i32 col = 0; col < c.width; ++col) {
                const bool shown = row >= 1 && row <= 3 && col < c.kept;
                const u32 want = shown ? pixel((u32)(row - 1 + 2), (u32)col) : k_black;
                ASSERT_EQ(buf[(size_t)row * c.width + col], want) << c.what << " row " << row << " col " << col;
            }
    }
    std::vector<u32> untouched(4, 0x1u);
    GpuDisplayInfo empty = movie(4);
    empty.frame_lines = 0;
    host_convert_24bit_display(&empty, untouched.data(), 4);
    EXPECT_EQ(untouched[0], 0x1u) << "no frame lines: nothing written";
}

// A movie starting on a 24-bit display blacks out two frames, once; after
// 30 units without decoding (or a 15-bit display) the check is armed again.
TEST_F(PresentImage, TwentyFourBitBlackoutWhenAMovieStarts) {
    host_run_options().depth24_trailing_margin = 0;
    const GpuDisplayInfo d = movie(16);
    std::vector<u32> buf(16 * 5);
    auto shown_row = [&]() { return buf[16 * 1 + 3]; };

    host_display_24bit_transition(true);   // no decode yet
    EXPECT_EQ(host_display24_blackout_left(), 0);
    g_mdec.last_decode_cycle = cycle_counter;
    host_display_24bit_transition(true);
    EXPECT_EQ(host_display24_blackout_left(), 2);
    for (int frame = 0; frame < 3; ++frame) {
        host_convert_24bit_display(&d, buf.data(), 16);
        EXPECT_EQ(shown_row(), frame < 2 ? k_black : pixel(2, 3)) << "frame " << frame;
    }
    host_display_24bit_transition(true);   // still decoding: no second blackout
    EXPECT_EQ(host_display24_blackout_left(), 0);

    cycle_counter += 31ull * 338688 + 169344;   // silent for more than 30 units
    host_display_24bit_transition(true);
    g_mdec.last_decode_cycle = cycle_counter;
    host_display_24bit_transition(true);
    EXPECT_EQ(host_display24_blackout_left(), 2) << "armed again";

    host_display_24bit_transition(false);
    EXPECT_EQ(host_display24_blackout_left(), 0) << "a 15-bit display clears it";

    host_display24_reset(true);   // a state load into a running movie
    host_display_24bit_transition(true);
    EXPECT_EQ(host_display24_blackout_left(), 0);
}

namespace {
std::vector<u32> frame_of(u32 value, size_t n = 64 * 64) { return std::vector<u32>(n, value); }
}  // namespace

// A frame after a repeated one is shown as the average of the two, unless
// most of it changed (a scene cut); a frame after a fresh one is shown as is.
TEST_F(PresentImage, SixtyFpsSmoothingAveragesAfterARepeat) {
    host_run_options().smooth_60fps = true;
    std::vector<u32> a = frame_of(0xFF101010), b = frame_of(0xFF303030), cut = frame_of(0xFFFFFFFF);
    std::vector<u32> f = a;
    EXPECT_FALSE(host_smooth_60fps(f.data(), 64, 64, true));   // stored
    f = a;
    EXPECT_FALSE(host_smooth_60fps(f.data(), 64, 64, true));   // a repeat
    f = b;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(host_smooth_60fps(f.data(), 64, 64, true));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "corvane: 60 FPS smoothing active (guest timing preserved)\n");
    EXPECT_EQ(f[0], 0xFF202020u);
    f = a;
    EXPECT_FALSE(host_smooth_60fps(f.data(), 64, 64, true)) << "after a fresh frame";
    EXPECT_EQ(f[0], 0xFF101010u);
    f = a;
    host_smooth_60fps(f.data(), 64, 64, true);   // a repeat
    f = cut;
    EXPECT_FALSE(host_smooth_60fps(f.data(), 64, 64, true)) << "a scene cut";
    EXPECT_EQ(f[0], 0xFFFFFFFFu);
    f = cut;
    host_smooth_60fps(f.data(), 64, 64, true);   // a repeat
    f = b;
    EXPECT_FALSE(host_smooth_60fps(f.data(), 64, 64, false)) << "not eligible: dropped";
    f = b;
    EXPECT_FALSE(host_smooth_60fps(f.data(), 64, 64, true)) << "stored afresh";
    f = frame_of(0xFF303030, 32 * 32);
    EXPECT_FALSE(host_smooth_60fps(f.data(), 32, 32, true)) << "another size";
    testing::internal::CaptureStdout();
    f = frame_of(0xFF303030, 32 * 32);
    host_smooth_60fps(f.data(), 32, 32, true);
    f = frame_of(0xFF101010, 32 * 32);
    EXPECT_TRUE(host_smooth_60fps(f.data(), 32, 32, true));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "announced once a run";
}

TEST_F(PresentImage, FrameBlendAveragesConsecutiveFrames) {
    runtime_switches.frame_blend = true;
    ASSERT_TRUE(host_frame_blend_enabled());
    std::vector<u32> f = frame_of(0xFF000000, 16);
    host_frame_blend(f.data(), f.size());
    EXPECT_EQ(f[0], 0xFF000000u) << "the first is stored";
    f = frame_of(0xFFFEFEFE, 16);
    host_frame_blend(f.data(), f.size());
    EXPECT_EQ(f[0], 0xFF7F7F7Fu);
    f = frame_of(0xFFFEFEFE, 16);
    host_frame_blend(f.data(), f.size());
    EXPECT_EQ(f[0], 0xFFFEFEFEu) << "blended with the previous original";
    f = frame_of(0xFF202020, 8);
    host_frame_blend(f.data(), f.size());
    EXPECT_EQ(f[0], 0xFF202020u) << "another size is stored as is";
    std::vector<u32> big = frame_of(0xFF202020, 327681);
    host_frame_blend(big.data(), big.size());
    EXPECT_EQ(big[0], 0xFF202020u) << "too large to blend";
    runtime_switches.frame_blend = false;
    EXPECT_FALSE(host_frame_blend_enabled());
}
