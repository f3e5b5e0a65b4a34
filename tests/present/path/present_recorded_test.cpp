// Presents in render-thread mode: the display and wide presents are
// recorded into the ring with the host overlay images of the moment and
// replayed on the render thread, which draws them as a direct present
// would and never asks the host for an image.
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "gpu/commands/gpu_regs.h"
#include "gpu/renderer/renderer.h"
#include "platform/env.h"
#include "present/host/present_host.h"
#include "present/path/present_recorded.h"
#include "present/path/present_renderer_hooks.h"
#include "present/present_frame.h"
#include "present/settings/present_settings.h"
#include "present/shots/present_shots.h"
#include "render_gl/ring/gl_ring_ops.h"
#include "tests/render_gl/draw/gl_color_scene.h"
#include "tests/render_gl/gl_compare.h"
#include "tests/render_gl/ring/ring_fake.h"
#include "tests/support/test_paths.h"

using namespace gl_test;

namespace {
// The host's images: an on-screen overlay of 2 x 1 and a save-state menu
// of 1 x 3; `asked_on_render_thread` counts calls from the render thread.
bool s_images_on = false;
std::vector<u32> s_osd = {0xFF102030u, 0xFF405060u};
std::vector<u32> s_menu = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u};
std::atomic<int> s_asked_on_render_thread{0};
std::string s_pending_shot;

bool image(const std::vector<u32>& px, i32 w, i32 h, const u32** pixels, i32* width, i32* height) {
    if (gl_ring_is_render_thread()) s_asked_on_render_thread++;
    if (!s_images_on) return false;
    *pixels = px.data(), *width = w, *height = h;
    return true;
}
bool osd_image(const u32** p, i32* w, i32* h) { return image(s_osd, 2, 1, p, w, h); }
bool menu_image(const u32** p, i32* w, i32* h) { return image(s_menu, 1, 3, p, w, h); }
float osd_slide() { return 0.25f; }
bool take_shot(char* path, i32 length) {
    if (s_pending_shot.empty()) return false;
    std::snprintf(path, (size_t)length, "%s", s_pending_shot.c_str());
    s_pending_shot.clear();
    return true;
}
void shot_done(bool) {}
const PresentHost k_host = {take_shot, shot_done, nullptr, menu_image, osd_image, osd_slide};

u32 bits(float f) {
    u32 b;
    std::memcpy(&b, &f, 4);
    return b;
}

// The record byte for byte: the head, then the flagged images in bit order
// (the on-screen overlay is bit 2, the save-state menu bit 3).
TEST(PresentRecord, TheHeadThenTheFlaggedImagesInBitOrder) {
    present_install_host(&k_host);
    RingFake ring;
    const RenderThreadConfig c = ring.config();
    const i32 display[6] = {16, 8, 320, 240, 1, 0};
    s_images_on = false;
    EXPECT_EQ(present_record_to_ring(GL_OP_PRESENT_OVERSIZE, 6, display), 0) << "no ring: refused";
    ASSERT_EQ(gl_ring_start(&c), 1);
    EXPECT_EQ(present_record_to_ring(GL_OP_PRESENT_OVERSIZE, 6, display), 1);
    s_images_on = true;
    const i32 wide[4] = {320, 0, 240, 0};
    EXPECT_EQ(present_record_to_ring(GL_OP_PRESENT_OVERSIZE_WIDE, 4, wide), 1);
    gl_ring_stop();
    present_install_host(nullptr);
    s_images_on = false;

    ASSERT_EQ(ring.seen.size(), 2u);
    std::vector<u32> want(20, 0);
    want[10] = bits(0.25f);
    for (int k = 0; k < 6; ++k) want[11 + k] = (u32)display[k];
    want[19] = 6;
    auto words = [](const RingSeen& s) {
        std::vector<u32> w(s.payload.size() / 4);
        std::memcpy(w.data(), s.payload.data(), w.size() * 4);
        return w;
    };
    EXPECT_EQ(ring.seen[0].header.opcode, GL_OP_PRESENT_OVERSIZE);
    EXPECT_EQ(ring.seen[0].header.payload_bytes, 80u);
    EXPECT_EQ(words(ring.seen[0]), want);

    want.assign(20, 0);
    want[1] = 1u << 2 | 1u << 3;
    want[4] = 2, want[5] = 1;   // widths: bottom overlay, menu
    want[8] = 1, want[9] = 3;   // heights
    want[10] = bits(0.25f);
    for (int k = 0; k < 4; ++k) want[11 + k] = (u32)wide[k];
    want[19] = 4;
    want.insert(want.end(), s_osd.begin(), s_osd.end());
    want.insert(want.end(), s_menu.begin(), s_menu.end());
    EXPECT_EQ(ring.seen[1].header.opcode, GL_OP_PRESENT_OVERSIZE_WIDE);
    EXPECT_EQ(ring.seen[1].header.payload_bytes, 80u + 5 * 4);
    EXPECT_EQ(words(ring.seen[1]), want);
}

// A screenshot asked for before a present is recorded is taken by that
// present on the render thread, never by an older one still queued.
TEST(PresentRecord, AScreenshotRequestGoesWithTheNextRecordedPresent) {
    present_install_host(&k_host);
    RingFake ring;
    std::vector<std::string> taken;   // per present record run: the path it took, or ""
    ring.on_execute = [&](const RenderRingRecord* h, const u8*) {
        if (h->opcode != GL_OP_PRESENT_OVERSIZE) return;
        // The host asks while the render thread still shows the first present.
        if (taken.empty()) s_pending_shot = "shot.png";
        char path[64] = {};
        taken.push_back(present_host_take_screenshot_request(path, (i32)sizeof path) ? path : "");
    };
    const RenderThreadConfig c = ring.config();
    ASSERT_EQ(gl_ring_start(&c), 1);
    const i32 args[6] = {0, 0, 320, 240, 0, 0};
    ASSERT_EQ(present_record_to_ring(GL_OP_PRESENT_OVERSIZE, 6, args), 1);
    gl_ring_drain();
    EXPECT_EQ(s_pending_shot, "shot.png") << "the render thread leaves the host's request alone";
    ASSERT_EQ(present_record_to_ring(GL_OP_PRESENT_OVERSIZE, 6, args), 1);
    EXPECT_TRUE(s_pending_shot.empty()) << "handed over when the next present was recorded";
    ASSERT_EQ(present_record_to_ring(GL_OP_PRESENT_OVERSIZE, 6, args), 1);
    gl_ring_stop();
    EXPECT_EQ(taken, (std::vector<std::string>{"", "shot.png", ""}));

    // Off the render thread (a present drawn directly) the host's own request is taken.
    s_pending_shot = "direct.png";
    char path[64] = {};
    EXPECT_TRUE(present_host_take_screenshot_request(path, (i32)sizeof path));
    EXPECT_STREQ(path, "direct.png");
    present_install_host(nullptr);
}

std::vector<u8> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class PresentRecordedGl : public GlCompareFixture {
  protected:
    void SetUp() override {
        env_unset("PS1_OSTRAND_OUTPUT_ASPECT");
        env_unset("PS1_OSTRAND_FILL_SCREEN");
        env_unset("PSX_PRESENT_SHOT_BURST");
        present_settings_reset();
        present_shots_reset();
        present_install_host(&k_host);
        present_install_renderer_hooks();
        s_images_on = false;
        s_asked_on_render_thread = 0;
        GlCompareFixture::SetUp();
    }
    void TearDown() override {
        GlCompareFixture::TearDown();
        present_install_host(nullptr);
        present_shots_reset();
        s_images_on = false;
    }
    static void scene() {
        gpu_write_gp1(0x08000001);   // 320 x 240
        gpu_write_gp1(0x05000000);
        gpu_write_gp1(0x03000000);
        draw_area(0, 0, 1023, 511);
        rect(bgr(31, 8, 2), 0, 0, 320, 240);
        const i32 tri[6] = {20, 20, 300, 40, 120, 220};
        flat_tri(bgr(3, 20, 31), tri);
    }
    // The picture a display present shows, as the present shot's PNG.
    std::vector<u8> present_shot(bool render_thread, const std::string& name) {
        if (!(render_thread ? start_render_thread(2) : start_opengl(2))) return {};
        scene();
        const std::string file = test_temp_dir("present-recorded") + "/" + name + ".png";
        s_pending_shot = file;
        testing::internal::CaptureStdout();
        present_oversize(0, 0, 320, 240, 0, false);
        if (render_thread) run_recorded("the present");
        testing::internal::GetCapturedStdout();
        if (render_thread) gl_leave_render_thread_mode();
        EXPECT_TRUE(s_pending_shot.empty()) << "the present took the shot";
        return file_bytes(file);
    }
};

TEST_F(PresentRecordedGl, AReplayedPresentShowsWhatTheDirectPresentShows) {
    for (bool images : {false, true}) {
        SCOPED_TRACE(images ? "with overlay images" : "without overlays");
        s_images_on = images;
        const std::vector<u8> direct = present_shot(false, "direct");
        const std::vector<u8> threaded = present_shot(true, "threaded");
        ASSERT_GT(direct.size(), 100u);
        EXPECT_TRUE(direct == threaded) << "the shots differ";
    }
    EXPECT_EQ(s_asked_on_render_thread.load(), 0) << "the render thread drew the recorded images";
}
}  // namespace
