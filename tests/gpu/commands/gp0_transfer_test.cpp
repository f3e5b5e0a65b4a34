// VRAM transfers in both directions, sizes and edge wrapping, and the 24-bit
// upload bookkeeping.
#include "core/dispatch/dispatch.h"
#include "tests/gpu/gpu_test_util.h"

TEST_F(GpuTest, VramToCpuReadsTwoPixelsAWordAndWraps) {
    // A 3 x 2 block at (1023, 511): columns 1023, 0, 1 of rows 511 and 0.
    const u16 px[6] = {0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666};
    const u32 xs[3] = {1023, 0, 1}, ys[2] = {511, 0};
    for (u32 i = 0; i < 6; ++i) gpu_get_vram()[ys[i / 3] * 1024 + xs[i % 3]] = px[i];
    // Position word: y 511 in the upper half, x 1023 in the lower. Size word: 2 high, 3 wide. Six
    // pixels make three data words, and bit 27 must drop once the third is read.
    gp0({0xC0000000, 0x01FF03FF, 0x00020003});
    EXPECT_NE(gpu_read_status() & (1u << 27), 0u);
    EXPECT_EQ(gpu_read_data(), 0x22221111u);
    // The lower half is the earlier pixel. This word spans a row change: 0x3333 is column 1 of row
    // 511, 0x4444 is column 1023 of row 0.
    EXPECT_EQ(gpu_read_data(), 0x44443333u);
    EXPECT_EQ(gpu_read_data(), 0x66665555u);
    EXPECT_EQ(gpu_read_status() & (1u << 27), 0u);
    EXPECT_EQ(gpu_read_data(), 0x66665555u);   // the latch after the end
}

TEST_F(GpuTest, VramToCpuOddPixelCountEndsWithAZeroUpperHalf) {
    gpu_get_vram()[0] = 0x0ABC;
    gpu_get_vram()[1] = 0x0DEF;
    gpu_get_vram()[2] = 0x0123;
    // 3 x 1 pixels need two words, the second only half filled.
    gp0({0xC0000000, 0x00000000, 0x00010003});
    EXPECT_EQ(gpu_read_data(), 0x0DEF0ABCu);
    EXPECT_EQ(gpu_read_data(), 0x00000123u);
    EXPECT_EQ(g_gpu.vram_read_active, 0u);
}

TEST_F(GpuTest, CpuToVramWholeVramExpectsAllWords) {
    // A size of 0 stands for the maximum, 1024 x 512. At two pixels a word that is 524288 / 2 =
    // 262144 words.
    gp0({0xA0000000, 0x00000000, 0x00000000});
    EXPECT_EQ(g_gpu.vram_write_w, 1024);
    EXPECT_EQ(g_gpu.vram_write_h, 512);
    EXPECT_EQ(g_gpu.vram_write_remaining, 262144);
    // Stops one word short, so the state check below fails if the port closes early.
    for (u32 i = 0; i < 262143; ++i) gpu_write_gp0(0x80018001);
    EXPECT_EQ(g_gpu.gp0_state, (u32)GP0_CPU_TO_VRAM);
    gpu_write_gp0(0x00020003);
    EXPECT_EQ(g_gpu.gp0_state, (u32)GP0_AWAIT_COMMAND);
    EXPECT_EQ(vram(0, 0), 0x8001);
    EXPECT_EQ(vram(1022, 511), 0x0003);
    EXPECT_EQ(vram(1023, 511), 0x0002);
}

TEST_F(GpuTest, TransferSizesAndPositionsAreMasked) {
    // Positions keep 10 bits of x and 9 of y. Sizes behave as ((w - 1) & 0x3FF) + 1 and ((h - 1) &
    // 0x1FF) + 1: 0xFFFF gives 1023 and 511, while 0x400 and 0x200 give the full 1024 and 512.
    // Words round up, so 3 x 3 = 9 pixels take 5.
    struct Case {
        u32 pos, size;
        u16 x, y, w, h;
        i32 words;
    } cases[] = {
        {0x00000000, 0x00010001, 0, 0, 1, 1, 1},
        {0xFFFFFFFF, 0xFFFFFFFF, 1023, 511, 1023, 511, (1023 * 511 + 1) / 2},
        {0x02000400, 0x02000400, 0, 0, 1024, 512, 262144},
        {0x000A0005, 0x00030003, 5, 10, 3, 3, 5},
    };
    for (const Case& c : cases) {
        // Each case leaves its transfer open, so without a restart the next command would be taken
        // as pixel data.
        gpu_start();
        gp0({0xA0000000, c.pos, c.size});
        EXPECT_EQ(g_gpu.vram_write_x, c.x) << std::hex << c.pos;
        EXPECT_EQ(g_gpu.vram_write_y, c.y) << std::hex << c.pos;
        EXPECT_EQ(g_gpu.vram_write_w, c.w) << std::hex << c.size;
        EXPECT_EQ(g_gpu.vram_write_h, c.h) << std::hex << c.size;
        EXPECT_EQ(g_gpu.vram_write_remaining, c.words) << std::hex << c.size;
    }
}

TEST_F(GpuTest, UploadEventsCarryTheStagedPixels) {
    gpu_start(&k_recording_plain);
    renderer_set_tracker(&k_recording_tracker);
    g_fake_tracker_active = true;
    // 2 x 2 at the last column and row, wrapping both ways. Its two data words complete it, and
    // the first pixel reported is the lower half of the first word, 0xABCD.
    gp0({0xA0000000, 0x01FF03FF, 0x00020002, 0x0002ABCD, 0x00040003});
    const std::vector<std::string> want = {
        "hd_note_transfer_begin 1023 511 2 2",
        "oversize_upload 1023 511 2 2",
        "hd_note_vram_upload 1023 511 2 2 first 0xABCD",
    };
    EXPECT_EQ(calls_matching({"hd_note", "oversize"}), want);
}

TEST_F(GpuTest, TwentyFourBitUploadsExtendTheFreshArea) {
    gpu_write_gp1(0x08000010);   // 24-bit display
    // The extent is the right edge of the upload: 64 + 256 = 320.
    gp0({0xA0000000, 0x00000040, 0x00010100});   // 256 wide at x 64
    for (u32 i = 0; i < 128; ++i) gpu_write_gp0(0);
    EXPECT_EQ(g_gpu.display24_upload_extent, 320u);
    // 768 + 512 = 1280, which is capped at the VRAM width of 1024.
    gp0({0xA0000000, 0x00000300, 0x00010200});   // reaches past column 1023
    for (u32 i = 0; i < 256; ++i) gpu_write_gp0(0);
    EXPECT_EQ(g_gpu.display24_upload_extent, 1024u);
    gpu_write_gp1(0x08000000);   // depth change forgets it
    EXPECT_EQ(g_gpu.display24_upload_extent, 0u);
    gp0({0xA0000000, 0x00000000, 0x00010100});   // 15-bit display: not counted
    for (u32 i = 0; i < 128; ++i) gpu_write_gp0(0);
    EXPECT_EQ(g_gpu.display24_upload_extent, 0u);
}

TEST_F(GpuTest, NarrowOrHeldUploadsDoNotCount) {
    gpu_write_gp1(0x08000010);
    // One pixel narrower than the 256 that counts above. 255 pixels still take 128 words, the last
    // half used.
    gp0({0xA0000000, 0x00000000, 0x000100FF});   // 255 wide
    for (u32 i = 0; i < 128; ++i) gpu_write_gp0(0);
    EXPECT_EQ(g_gpu.display24_upload_extent, 0u);
    // With a hold pending, even a 256-wide upload on a 24-bit display leaves the extent at 0.
    g_gpu.display24_hold_frames = 1;
    gp0({0xA0000000, 0x00000000, 0x00010100});
    for (u32 i = 0; i < 128; ++i) gpu_write_gp0(0);
    EXPECT_EQ(g_gpu.display24_upload_extent, 0u);
}

TEST_F(GpuTest, CopyHonoursTheMaskBits) {
    gp0({0xA0000000, 0x00000000, 0x00010002, 0x80000001});   // (0,0)=1, (1,0)=0x8000
    gp0({0xE6000002});                                       // check mask
    // Pixel (1,0) already has bit 15 set, so with the check on the copied 1 must not replace it.
    gp0({0x80000000, 0x00000000, 0x00000001, 0x00010001});   // (0,0) onto (1,0)
    EXPECT_EQ(vram(1, 0), 0x8000);
    gp0({0xE6000001});                                       // set mask
    // E6 now sets bit 15 on writes and no longer checks it, so the 1 from (0,0) arrives as 0x8001.
    gp0({0x80000000, 0x00000000, 0x00000002, 0x00010001});
    EXPECT_EQ(vram(2, 0), 0x8001);
}

TEST_F(GpuTest, SourceAddressFollowsTheCommandWord) {
    gpu_set_gp0_source_addr(0x80012340);
    gpu_write_gp0(0x20000000);
    EXPECT_EQ(g_gpu.gp0_cmd_source_addr, 0x80012340u);
    gpu_set_gp0_source_addr(0x80012344);
    gpu_write_gp0(0);   // a parameter word leaves the command's address
    EXPECT_EQ(g_gpu.gp0_cmd_source_addr, 0x80012340u);
    const u64 before = gpu_get_gp0_write_count();
    // These two words complete the four-word triangle begun above. The counter takes parameter
    // words as well as commands.
    gp0({0, 0});
    EXPECT_EQ(gpu_get_gp0_write_count(), before + 2);
}

// File scope, because the capture-less lambda below has no other way to hand its result back.
static u32 g_tier_seen;

TEST_F(GpuTest, Gp0WordsRunAtTheGpuCommandTier) {
    RendererBackend table = k_recording_plain;
    table.fill_rect = [](i32, i32, i32, i32, u16) { g_tier_seen = cpu_get_exec_tier(); };
    gpu_start(&table);
    cpu_set_exec_tier(EXEC_TIER_INTERP);
    // Differs from the expected 4, so the test also fails if fill_rect is never called.
    g_tier_seen = 0;
    gp0({0x02000000, 0, 0x00010001});
    EXPECT_EQ(g_tier_seen, 4u);
    // The tier is raised only while the word runs; the caller's own tier is back afterwards.
    EXPECT_EQ(cpu_get_exec_tier(), (u32)EXEC_TIER_INTERP);
    // The tier outlives the test, so it is put back for those that follow.
    cpu_set_exec_tier(EXEC_TIER_NONE);
}
