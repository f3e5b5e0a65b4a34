// GP1 commands, GPUSTAT composition, GPUREAD latches and the fatal halts of
// unknown commands.
#include <cstdlib>

#include "core/dispatch/boot_point.h"
#include "core/time/irq.h"
#include "core/time/vblank.h"
#include "tests/gpu/gpu_test_util.h"
#include "platform/env.h"
#include "platform/switches.h"

namespace {

constexpr u32 STAT_BLANKED = 1u << 23, STAT_READY = (1u << 26) | (1u << 28);

struct StatCase {
    const char* what;
    std::vector<u32> gp1, gp0;
    u32 mask, want;
};

}  // namespace

TEST_F(GpuTest, StatusAfterPowerOnHasOnlyBlankedAndReadyBits) {
    EXPECT_EQ(gpu_read_status(), STAT_BLANKED | STAT_READY);
}

TEST_F(GpuTest, StatusBitsComposeFromRegisters) {
    const StatCase cases[] = {
        {"display shown", {0x03000000}, {}, STAT_BLANKED, 0},
        {"DMA direction 1 sets bit 25", {0x04000001}, {}, 0x62000000, 0x22000000},
        {"DMA direction 2", {0x04000002}, {}, 0x62000000, 0x42000000},
        {"DMA direction 3", {0x04000003}, {}, 0x62000000, 0x62000000},
        {"DMA direction 0 clears bit 25", {0x04000003, 0x04000000}, {}, 0x62000000, 0},
        {"display mode bits", {0x080000FF}, {}, 0x007F4000, 0x007F4000},
        {"480 lines, PAL, 24-bit only", {0x0800001C}, {}, 0x007F4000, 0x00380000},
        {"interlace off clears the field", {0x08000020, 0x08000000}, {}, 1u << 13, 0},
        {"draw mode bits; texture disable not allowed", {}, {0xE1000FFF}, 0x87FF, 0x07FF},
        {"texture disable once GP1(09) allows it", {0x09000001}, {0xE1000FFF}, 0x87FF, 0x87FF},
        {"mask bits", {}, {0xE6000003}, 0x1800, 0x1800},
        {"VRAM-to-CPU transfer sets bit 27", {}, {0xC0000000, 0, 0x00010001}, 1u << 27, 1u << 27},
        {"ready bits never drop", {0x04000002}, {0xA0000000, 0, 0x00010004}, STAT_READY, STAT_READY},
    };
    for (const StatCase& c : cases) {
        gpu_start();
        for (u32 w : c.gp1) gpu_write_gp1(w);
        for (u32 w : c.gp0) gpu_write_gp0(w);
        EXPECT_EQ(gpu_read_status() & c.mask, c.want) << c.what;
    }
}

TEST_F(GpuTest, Gp1DisplayRegistersStoreTheirFields) {
    gpu_write_gp1(0x05FFFFFF);
    EXPECT_EQ(g_gpu.display_area_x, 0x3FFu);
    EXPECT_EQ(g_gpu.display_area_y, 0x1FFu);
    gpu_write_gp1(0x06ABC123);
    EXPECT_EQ(g_gpu.h_display_x1, 0x123u);
    EXPECT_EQ(g_gpu.h_display_x2, 0xABCu);
    gpu_write_gp1(0x07FFFFFF);
    EXPECT_EQ(g_gpu.v_display_y1, 0x3FFu);
    EXPECT_EQ(g_gpu.v_display_y2, 0x3FFu);
}

TEST_F(GpuTest, VerticalRangeUpsideDownKeepsTheLastHeight) {
    gpu_write_gp1(0x07000000 | 250 << 10 | 10);   // 10..250
    EXPECT_EQ(g_gpu.display24_last_height, 240u);
    gpu_write_gp1(0x07000000 | 20 << 10 | 100);   // y2 < y1
    EXPECT_EQ(g_gpu.v_display_y1, 100u);
    EXPECT_EQ(g_gpu.v_display_y2, 20u);
    EXPECT_EQ(g_gpu.display24_last_height, 240u);
    EXPECT_EQ(g_gpu.display24_hold_frames, 0);   // not a 24-bit display
}

TEST_F(GpuTest, DisplayAreaRemembersTheLastFourBuffers) {
    for (u32 x : {0u, 320u, 0u, 640u, 100u, 200u}) gpu_write_gp1(0x05000000 | x);
    ASSERT_EQ(gpu_display_buffer_count(), 4u);
    const u32 want[4] = {320, 640, 100, 200};
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(gpu_display_buffer_x(i), want[i]) << i;
    gpu_write_gp1(0x00000000);   // a reset keeps them
    EXPECT_EQ(gpu_display_buffer_count(), 4u);
    gpu_power_on();   // a new machine knows none
    EXPECT_EQ(gpu_display_buffer_count(), 0u);
    EXPECT_FALSE(gpu_is_display_buffer(320));
}

// The shaded-polygon note counts in the frames the widescreen engine
// compares it with (VBlanks), whatever the host's frame count says.
TEST_F(GpuTest, ShadedPolygonEvidenceIsInVBlankFrames) {
    gpu_on_vblank();
    const u32 frame = gpu_get_frame_counter();
    while (clock_get_frame_count() == frame) clock_count_host_frame();   // the two counts differ
    gp0({0x30FF0000, 0x00100010, 0x0000FF00, 0x00100040, 0x000000FF, 0x00400010});
    GpuFrameEvidence e{};
    gpu_get_frame_evidence(&e);
    EXPECT_EQ(e.last_shaded_frame, frame);
    EXPECT_TRUE(e.shaded_this_frame);
    clock_count_host_frame();   // a host frame without a VBlank: still the same frame
    gpu_get_frame_evidence(&e);
    EXPECT_TRUE(e.shaded_this_frame);
    gpu_on_vblank();
    gpu_get_frame_evidence(&e);
    EXPECT_FALSE(e.shaded_this_frame) << "a new VBlank frame";
    EXPECT_EQ(e.last_shaded_frame, frame);
}

TEST_F(GpuTest, InfoSelectorsLatchGpuRead) {
    gp0({0xE2012345, 0xE3000000 | 7 << 10 | 5, 0xE4000000 | 300 << 10 | 600,
         0xE5000000 | (0x7FEu << 11) | 0x7FF});
    struct Case {
        u32 selector, want;
    } cases[] = {
        {2, 0x12345},
        {3, 7 << 10 | 5},
        {4, 300 << 10 | 600},
        {5, (0x3FF800 & (0x7FEu << 11)) | 0x7FF},   // y = -2, x = -1
        {7, 2},
        {6, 2},   // unchanged from selector 7
        {8, 0},
        {0, 0},
        {0xF, 0},
    };
    for (const Case& c : cases) {
        gpu_write_gp1(0x10000000 | c.selector);
        EXPECT_EQ(gpu_read_data(), c.want) << "selector " << c.selector;
    }
    gpu_write_gp1(0x1F000007);   // any of 10-1F
    EXPECT_EQ(gpu_read_data(), 2u);
}

TEST_F(GpuTest, ResetRestoresDefaultsButKeepsVram) {
    gpu_set_video_standard(true);
    gpu_write_gp1(0x03000000);
    gpu_write_gp1(0x0800003F);
    gpu_write_gp1(0x05000140);
    gp0({0xE1000FFF, 0xE6000003, 0xE5000101, 0x02FFFFFF, 0, 0x00100010});
    gp0({0x48000000, 0x00000000});   // inside a polyline
    gpu_write_gp1(0x00000000);
    EXPECT_EQ(gpu_read_status(), STAT_BLANKED | STAT_READY);
    EXPECT_EQ(g_gpu.video_mode, 0u);
    EXPECT_FALSE(clock_is_pal());
    EXPECT_EQ(g_gpu.display_area_x, 0u);
    EXPECT_EQ(g_gpu.h_display_x1, 512u);
    EXPECT_EQ(g_gpu.h_display_x2, 3072u);
    EXPECT_EQ(g_gpu.v_display_y1, 16u);
    EXPECT_EQ(g_gpu.v_display_y2, 256u);
    EXPECT_EQ(g_gpu.draw_offset_x, 0);
    EXPECT_EQ(g_gpu.gp0_state, (u32)GP0_AWAIT_COMMAND);
    EXPECT_EQ(g_gpu.gp0_next_source_addr, GP0_SOURCE_UNKNOWN);
    EXPECT_EQ(vram(0, 0), 0x7FFF);   // GP1(00) does not clear VRAM
    gpu_power_on();
    EXPECT_EQ(vram(0, 0), 0);
}

TEST_F(GpuTest, PowerOnAppliesTheConfiguredStandard) {
    gpu_set_video_standard(true);
    gpu_power_on();
    EXPECT_EQ(g_gpu.video_mode, 1u);
    EXPECT_TRUE(clock_is_pal());
    gpu_write_gp1(0x08000000);   // the guest picks NTSC
    EXPECT_FALSE(clock_is_pal());
    gpu_set_video_standard(false);
}

TEST_F(GpuTest, CommandResetClosesATransferButKeepsPolylineAndReadState) {
    gpu_start(&k_recording_full);
    gp0({0xC0000000, 0x00000000, 0x00010004});   // VRAM-to-CPU running
    gp0({0xA0000000, 0x00000000, 0x00010004, 0x00020001});
    call_log().clear();
    gpu_write_gp1(0x01000000);
    EXPECT_EQ(calls_matching({"hd_upload"}), std::vector<std::string>{"hd_upload 0"});
    EXPECT_EQ(g_gpu.gp0_state, (u32)GP0_AWAIT_COMMAND);
    EXPECT_EQ(g_gpu.vram_write_remaining, 0);
    EXPECT_EQ(g_gpu.vram_read_active, 1u);
    gp0({0x020000FF, 0x00000000, 0x00010001});   // the next word is a command
    EXPECT_EQ(vram(15, 0), 0x001F);
    // Outside a transfer GP1(01) tells the backend nothing.
    call_log().clear();
    gpu_write_gp1(0x01000000);
    EXPECT_TRUE(calls_matching({"hd_upload"}).empty());
}

TEST_F(GpuTest, CommandResetLeavesAPolylineOpen) {
    gp0({0x48000000, 0x00000000});
    gpu_write_gp1(0x01000000);
    EXPECT_EQ(g_gpu.polyline_has_prev, 1u);
    EXPECT_EQ(g_gpu.gp0_state, (u32)GP0_AWAIT_COMMAND);
}

TEST_F(GpuTest, Gp1ClearsTheInterruptFlagAndStoresDmaDirection) {
    g_gpu.irq1_flag = 1;
    EXPECT_NE(gpu_read_status() & (1u << 24), 0u);
    gpu_write_gp1(0x02000000);
    EXPECT_EQ(gpu_read_status() & (1u << 24), 0u);
}

TEST_F(GpuTest, Gp0InterruptRequestRaisesTheGpuInterruptUntilAcknowledged) {
    constexpr u32 GPU_LINE = 1u << 1, STAT_IRQ = 1u << 24;
    irq_acknowledge(0);
    gpu_write_gp0(0x1F00BEEF);
    EXPECT_EQ(g_gpu.gp0_state, (u32)GP0_AWAIT_COMMAND) << "a one-word command";
    EXPECT_NE(gpu_read_status() & STAT_IRQ, 0u);
    EXPECT_EQ(irq_stat & GPU_LINE, GPU_LINE);
    // While the flag stands, another request is no new edge for I_STAT.
    irq_acknowledge(~GPU_LINE);
    gpu_write_gp0(0x1F000000);
    EXPECT_EQ(irq_stat & GPU_LINE, 0u);
    EXPECT_NE(gpu_read_status() & STAT_IRQ, 0u);
    // GP1(02) acknowledges; the next request raises the line again.
    gpu_write_gp1(0x02000000);
    EXPECT_EQ(gpu_read_status() & STAT_IRQ, 0u);
    gpu_write_gp0(0x1F000000);
    EXPECT_EQ(irq_stat & GPU_LINE, GPU_LINE);
    EXPECT_NE(gpu_read_status() & STAT_IRQ, 0u);
    irq_acknowledge(0);
}

TEST_F(GpuTest, PollHackRaisesVBlankOnThe1000thReadOnly) {
    env_set("PSX_POLLHACK_VBLANK", "1");
    runtime_switches_read();
    irq_acknowledge(0);
    for (int i = 0; i < 999; ++i) gpu_read_status();
    EXPECT_EQ(irq_stat & 1, 0u);
    EXPECT_EQ(g_gpu.lcf, 0u);
    const u32 stat = gpu_read_status();
    EXPECT_EQ(irq_stat & 1, 1u);
    EXPECT_EQ(stat >> 31, 1u);
    env_unset("PSX_POLLHACK_VBLANK");
    runtime_switches_read();
}

TEST_F(GpuTest, PollHackIsOffUnlessItsValueStartsWithOne) {
    env_set("PSX_POLLHACK_VBLANK", "yes");
    runtime_switches_read();
    irq_acknowledge(0);
    for (int i = 0; i < 2000; ++i) gpu_read_status();
    EXPECT_EQ(irq_stat & 1, 0u);
    EXPECT_EQ(g_gpu.lcf, 0u);
    env_unset("PSX_POLLHACK_VBLANK");
    runtime_switches_read();
}

// GP1(09) bit 0 lets the draw mode's bit 11 disable textures; the bit
// counts only for E1 words written while it is allowed, the other bits of
// the GP1 word change nothing, and a GP1 reset withdraws the permission.
TEST_F(GpuTest, TextureDisableFollowsThePermissionOfGp1Command09) {
    struct Step {
        bool gp1;
        u32 word, want_bit15;
    };
    const Step steps[] = {
        {false, 0xE1000800, 0},   // not allowed yet: the bit is dropped
        {true, 0x09FFFFFE, 0},    // bit 0 clear: still not allowed, and no halt
        {false, 0xE1000800, 0},
        {true, 0x09000001, 0},    // allowed: nothing changes until E1 is written
        {false, 0xE1000800, 1},
        {false, 0xE1000000, 0},
        {false, 0xE1000800, 1},
        {true, 0x09000000, 1},    // withdrawn: the current bit stays
        {false, 0xE1000800, 0},   // and the next E1 cannot set it
        {true, 0x09000001, 0},
        {false, 0xE1000800, 1},
        {true, 0x00000000, 0},    // reset
        {false, 0xE1000800, 0},
    };
    gpu_start();
    int n = 0;
    for (const Step& s : steps) {
        s.gp1 ? gpu_write_gp1(s.word) : gpu_write_gp0(s.word);
        EXPECT_EQ((gpu_read_status() >> 15) & 1, s.want_bit15) << "step " << n;
        ++n;
    }
    // The permission survives a save and load.
    gpu_write_gp1(0x09000001);
    std::vector<u8> saved(gpu_get_state_size());
    gpu_save_state(saved.data());
    gpu_start();
    ASSERT_TRUE(gpu_load_state(saved.data(), (u32)saved.size()));
    gpu_write_gp0(0xE1000800);
    EXPECT_EQ((gpu_read_status() >> 15) & 1, 1u);
}

// With textures disabled, textured triangles and rectangles are drawn as
// their untextured forms in their packets' colours; the polygon's page word
// still sets the draw mode's page. Bit 11 without the permission changes
// nothing.
TEST_F(GpuTest, TexturesDisabledDrawTexturedPrimitivesInTheirColours) {
    const u16 red = 0x001F, green = 0x03E0;
    for (bool allowed : {false, true}) {
        gpu_start();
        gp0({0xE3000000, 0xE4000000 | 511 << 10 | 1023, 0xE5000000});   // whole VRAM, no offset
        gp0({0x020000FF, 0x00000200, 0x00100010});                      // red texels at (512, 0), 16x16
        if (allowed) gpu_write_gp1(0x09000001);
        gp0({0xE1000800});   // texture disable, page 0
        // Raw-textured rectangle, 4x4 from (0, 0) of the current page (x 512, 15-bit).
        gp0({0xE1000908, 0x6500FF00, 0x00640064, 0x00000000, 0x00040004});
        // Raw-textured triangle with page 8 (x 512), 15-bit.
        gp0({0x2500FF00, 0x00C800C8, 0x00000000, 0x00C800D2, 0x01080000, 0x00D200C8, 0x00000000});
        const u16 want = allowed ? green : red;
        EXPECT_EQ(vram(101, 101) & 0x7FFF, want) << "rectangle, allowed " << allowed;
        EXPECT_EQ(vram(202, 202) & 0x7FFF, want) << "triangle, allowed " << allowed;
        EXPECT_EQ(gpu_read_status() & 0x1FF, 0x108u) << "the polygon's page";
    }
}

using GpuDeathTest = GpuTest;

TEST_F(GpuDeathTest, UnknownCommandsEndTheRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        bool gp1;
        u32 word;
        const char* message;
    } cases[] = {
        {true, 0x0AABCDEF, "GPU GP1 unknown command 0x0A \\(word 0x0AABCDEF\\)"},
        {true, 0x0F000000, "GPU GP1 unknown command 0x0F \\(word 0x0F000000\\)"},
        {true, 0x20000001, "GPU GP1 unknown command 0x20 \\(word 0x20000001\\)"},
        {true, 0xFF000000, "GPU GP1 unknown command 0x3F \\(word 0xFF000000\\)"},
        {false, 0xF0000000, "GPU GP0 unknown command 0xF0 \\(word 0xF0000000\\)"},
        {false, 0xFE123456, "GPU GP0 unknown command 0xFE \\(word 0xFE123456\\)"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(c.gp1 ? gpu_write_gp1(c.word) : gpu_write_gp0(c.word),
                    ::testing::ExitedWithCode(1), c.message);
    }
}

TEST_F(GpuTest, IgnoredOpcodesTakeOneWord) {
    for (u32 op : {0x00u, 0x01u, 0x03u, 0x1Eu, 0xE0u, 0xE7u, 0xEFu, 0xFFu}) {
        gpu_write_gp0(op << 24 | 0x123456);
        EXPECT_EQ(g_gpu.gp0_state, (u32)GP0_AWAIT_COMMAND) << std::hex << op;
    }
    gp0({0x020000FF, 0x00000000, 0x00010001});
    EXPECT_EQ(vram(0, 0), 0x001F);
}

TEST(Gp0CommandWords, ParameterCountsByOpcode) {
    struct Range {
        u32 first, last, words;
    } ranges[] = {
        {0x00, 0x01, 1},  {0x02, 0x02, 3},  {0x03, 0x1F, 1},  {0x20, 0x23, 4},  {0x24, 0x27, 7},
        {0x28, 0x2B, 5},  {0x2C, 0x2F, 9},  {0x30, 0x33, 6},  {0x34, 0x37, 9},  {0x38, 0x3B, 8},
        {0x3C, 0x3F, 12}, {0x40, 0x47, 3},  {0x50, 0x57, 4},  {0x60, 0x63, 3},  {0x64, 0x67, 4},
        {0x68, 0x6B, 2},  {0x6C, 0x6F, 3},  {0x70, 0x73, 2},  {0x74, 0x77, 3},  {0x78, 0x7B, 2},
        {0x7C, 0x7F, 3},  {0x80, 0x9F, 4},  {0xA0, 0xBF, 3},  {0xC0, 0xDF, 3},  {0xE0, 0xEF, 1},
        {0xF0, 0xFE, 0},  {0xFF, 0xFF, 1},  {0x48, 0x4F, GP0_WORDS_POLYLINE},
        {0x58, 0x5F, GP0_WORDS_POLYLINE},
    };
    for (const Range& r : ranges)
        for (u32 op = r.first; op <= r.last; ++op)
            EXPECT_EQ(gp0_command_words(op), r.words) << std::hex << "opcode " << op;
}
