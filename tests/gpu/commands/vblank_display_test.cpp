// The VBlank handler and host hook, split-view ageing, and the display
// read-outs (24-bit bookkeeping, row conversion, display pixels).
#include "core/time/irq.h"
#include "gpu/widescreen/display_info.h"
#include "tests/gpu/gpu_test_util.h"
#include "platform/env.h"
#include "platform/switches.h"

namespace {

std::vector<std::string> g_hook_log;

void hook() {
    g_hook_log.push_back("hook irq " + std::to_string(irq_stat & 1) + " lcf " +
                         std::to_string(g_gpu.lcf));
}

GpuDisplayInfo display_at(i32 x, i32 y, bool depth24) {
    GpuDisplayInfo d{};
    d.display_x = x;
    d.display_y = y;
    d.depth24 = depth24;
    return d;
}

// Packs bytes into VRAM row `y` from byte offset `at`, two bytes a pixel.
void put_bytes(u32 y, u32 at, std::initializer_list<u8> bytes) {
    for (u8 b : bytes) {
        u16& p = gpu_get_vram()[y * 1024 + (at / 2) % 1024];
        p = (at & 1) ? (u16)((p & 0x00FF) | b << 8) : (u16)((p & 0xFF00) | b);
        ++at;
    }
}

}  // namespace

TEST_F(GpuTest, VBlankTogglesTheFieldRaisesTheInterruptThenCallsTheHook) {
    g_hook_log.clear();
    gpu_set_vblank_hook(hook);
    irq_acknowledge(0);
    gpu_on_vblank();
    EXPECT_EQ(g_hook_log, std::vector<std::string>{"hook irq 1 lcf 1"});
    EXPECT_EQ(gpu_read_status() >> 31, 1u);
    irq_acknowledge(0);
    gpu_on_vblank();
    EXPECT_EQ(g_hook_log.back(), "hook irq 1 lcf 0");
    gpu_set_vblank_hook(nullptr);
    gpu_on_vblank();
    EXPECT_EQ(g_hook_log.size(), 2u);
    // Without netplay nothing is deferred, so the safe-point path does nothing.
    gpu_set_vblank_hook(hook);
    gpu_run_vblank_hook();
    EXPECT_EQ(g_hook_log.size(), 2u);
    gpu_set_vblank_hook(nullptr);
}

TEST_F(GpuTest, InterlacedFieldFollowsTheToggledBit) {
    gpu_write_gp1(0x08000020);
    gpu_on_vblank();   // lcf 1
    EXPECT_EQ(g_gpu.interlace_field, 0u);
    gpu_on_vblank();   // lcf 0
    EXPECT_EQ(g_gpu.interlace_field, 1u);
    EXPECT_NE(gpu_read_status() & (1u << 13), 0u);
}

TEST_F(GpuTest, VBlankRestartsThePollCount) {
    env_set("PSX_POLLHACK_VBLANK", "1");
    runtime_switches_read();
    const u64 before = gpu_get_poll_hack_vblanks();
    for (int i = 0; i < 999; ++i) gpu_read_status();
    gpu_on_vblank();
    for (int i = 0; i < 999; ++i) gpu_read_status();
    EXPECT_EQ(gpu_get_poll_hack_vblanks(), before);
    gpu_read_status();
    EXPECT_EQ(gpu_get_poll_hack_vblanks(), before + 1);
    env_unset("PSX_POLLHACK_VBLANK");
    runtime_switches_read();
}

TEST_F(GpuTest, SplitHalvesAgeUntilDrawnAgain) {
    EXPECT_EQ(gpu_get_split_half_age(0), GPU_HALF_NOT_DRAWN);
    gpu_note_split_half_drawn(0);
    gpu_on_vblank();
    EXPECT_EQ(gpu_get_split_half_age(0), 0);
    EXPECT_EQ(gpu_get_split_half_age(1), GPU_HALF_NOT_DRAWN);
    gpu_on_vblank();
    gpu_on_vblank();
    EXPECT_EQ(gpu_get_split_half_age(0), 2);
    gpu_note_split_half_drawn(1);
    gpu_note_split_extent(160, 240);   // a new extent forgets both halves first
    gpu_on_vblank();
    EXPECT_EQ(gpu_get_split_half_age(0), GPU_HALF_NOT_DRAWN);
    EXPECT_EQ(gpu_get_split_half_age(1), 0);
    gpu_note_split_half_drawn(0);
    gpu_note_split_extent(160, 240);   // the same extent again changes nothing
    gpu_on_vblank();
    EXPECT_EQ(gpu_get_split_half_age(0), 0);
    EXPECT_EQ(gpu_get_split_half_age(1), 1);
    gpu_write_gp1(0x00000000);
    EXPECT_EQ(gpu_get_split_half_age(1), GPU_HALF_NOT_DRAWN);
}

TEST_F(GpuTest, TwentyFourBitWidthClamp) {
    EXPECT_EQ(gpu_clamp_24bit_width(0, 320), 320u);   // 15-bit display: unchanged
    gpu_write_gp1(0x08000010);
    struct Case {
        u32 extent, x, width, want;
    } cases[] = {
        {0, 0, 320, 0},        // nothing uploaded yet
        {320, 0, 0, 0},        // width 0 stays 0
        {320, 0, 500, 213},    // 640 bytes hold 213 pixels
        {320, 0, 100, 100},
        {320, 1024 + 10, 500, 206},   // x wraps
        {320, 319, 500, 0},    // 2 bytes left
        {320, 318, 500, 1},    // 4 bytes: one pixel
        {320, 400, 5, 0},
    };
    for (const Case& c : cases) {
        g_gpu.display24_upload_extent = c.extent;
        EXPECT_EQ(gpu_clamp_24bit_width(c.x, c.width), c.want)
            << "extent " << c.extent << " x " << c.x << " width " << c.width;
    }
}

TEST_F(GpuTest, TwentyFourBitHeightChangeHoldsThreeFrames) {
    gpu_write_gp1(0x08000010);
    gpu_write_gp1(0x07000000 | 256 << 10 | 16);
    g_gpu.display24_upload_extent = 500;
    gpu_write_gp1(0x07000000 | 256 << 10 | 16);   // same height: no hold
    EXPECT_EQ(g_gpu.display24_hold_frames, 0);
    gpu_write_gp1(0x07000000 | 200 << 10 | 16);
    EXPECT_EQ(g_gpu.display24_upload_extent, 0u);
    EXPECT_TRUE(gpu_take_24bit_hold());
    EXPECT_TRUE(gpu_take_24bit_hold());
    gpu_clear_24bit_hold();
    EXPECT_FALSE(gpu_take_24bit_hold());
    gpu_write_gp1(0x07000000 | 100 << 10 | 16);
    gpu_reset_24bit_extent();
    EXPECT_TRUE(gpu_take_24bit_hold());
    EXPECT_TRUE(gpu_take_24bit_hold());
    EXPECT_TRUE(gpu_take_24bit_hold());
    EXPECT_FALSE(gpu_take_24bit_hold());
}

TEST_F(GpuTest, TwentyFourBitRowConversion) {
    put_bytes(3, 20, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
    const GpuDisplayInfo d = display_at(10, 1, true);   // first byte 20 of row 1 + 2
    u32 out[4];
    EXPECT_EQ(gpu_convert_24bit_row(&d, 2, out, 4), 4u);
    EXPECT_EQ(out[0], 0xFF112233u);
    EXPECT_EQ(out[1], 0xFF445566u);
    // At the right edge: from byte 2040 only two pixels fit, the rest is black.
    put_bytes(0, 2040, {1, 2, 3, 4, 5, 6});
    const GpuDisplayInfo edge = display_at(1020, 0, true);
    EXPECT_EQ(gpu_convert_24bit_row(&edge, 0, out, 4), 2u);
    EXPECT_EQ(out[1], 0xFF040506u);
    EXPECT_EQ(out[2], 0xFF000000u);
    EXPECT_EQ(out[3], 0xFF000000u);
    // Starting at byte 2046 no pixel fits.
    const GpuDisplayInfo last = display_at(1023, 0, true);
    EXPECT_EQ(gpu_convert_24bit_row(&last, 0, out, 4), 0u);
    EXPECT_EQ(out[0], 0xFF000000u);
}

TEST_F(GpuTest, DisplayPixels) {
    gpu_get_vram()[5 * 1024 + 7] = 0x7FFF;
    gpu_get_vram()[5 * 1024 + 8] = 0x001F;
    gpu_get_vram()[5 * 1024 + 9] = 0x4210;   // 16 in each channel
    const GpuDisplayInfo d = display_at(6, 4, false);
    // Channels expand as the raw table and the backend's display output do.
    EXPECT_EQ(gpu_get_display_pixel_argb(&d, 1, 1), 0xFFFFFFFFu);
    EXPECT_EQ(gpu_get_display_pixel_argb(&d, 2, 1), 0xFFFF0000u);
    EXPECT_EQ(gpu_get_display_pixel_argb(&d, 3, 1), 0xFF848484u);
    gpu_set_screen_model(9);   // not a model: raw
    EXPECT_EQ(gpu_get_display_pixel_argb(&d, 1, 1), 0xFFFFFFFFu);
    put_bytes(2, 2 * 100 + 6, {0xAA, 0xBB, 0xCC});
    const GpuDisplayInfo d24 = display_at(100, 2, true);
    EXPECT_EQ(gpu_get_display_pixel_argb(&d24, 2, 0), 0xFFAABBCCu);
    const GpuDisplayInfo edge = display_at(1000, 0, true);
    EXPECT_EQ(gpu_get_display_pixel_argb(&edge, 16, 0), 0xFF000000u);   // byte 2048
}

// A row at a time gives what the pixels give one by one, across the right
// edge of VRAM too.
TEST_F(GpuTest, DisplayRowsMatchThePixels) {
    for (u32 i = 0; i < 1024 * 512; ++i) gpu_get_vram()[i] = (u16)(i * 2654435761u >> 13);
    for (bool depth24 : {false, true}) {
        const GpuDisplayInfo d = display_at(depth24 ? 700 : 900, 510, depth24);
        std::vector<u32> row(320);
        for (u32 y = 0; y < 4; ++y) {
            gpu_get_display_row_argb(&d, y, row.data(), 320);
            for (u32 x = 0; x < 320; ++x)
                ASSERT_EQ(row[x], gpu_get_display_pixel_argb(&d, x, y)) << "24-bit " << depth24 << " row " << y << " col " << x;
        }
    }
}

TEST_F(GpuTest, DisplayDescriptionFromTheRegisters) {
    GpuDisplayInfo d;
    EXPECT_EQ(gpu_get_display_info(&d), 240);
    EXPECT_EQ(d.width, 256);   // hres 0 over 512..3072: 2560 / 10 + 2 -> 256
    EXPECT_EQ(d.height, 240);
    EXPECT_EQ(d.disabled, 1);
    gpu_write_gp1(0x08000001);   // 320
    gpu_write_gp1(0x06000000 | 100 << 12 | 200);   // x2 < x1: default width
    gpu_get_display_info(&d);
    EXPECT_EQ(d.width, 320);
}
