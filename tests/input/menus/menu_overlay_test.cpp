// The host overlays on SDL's software renderer: the menu image blended and
// scaled over the target, the texture cache, the size the image covers,
// the held frame of a modal loop and the OpenGL path's queries.
#include "tests/input/menus/savestate_menu_fixture.h"

using namespace input_test;

namespace {
// A 640x480 menu image: a transparent top-left corner of 64x48, the left
// half otherwise half-transparent red, the right half opaque green.
std::vector<u32> test_image() {
    // Rows follow each other without padding, so pixel (x, y) sits at y * 640 + x. The corner is
    // tested before the halves, which makes (63, 47) clear and (64, 47) half-transparent red.
    std::vector<u32> img((size_t)640 * 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            img[(size_t)y * 640 + x] = x < 64 && y < 48 ? 0x00000000u : x < 320 ? 0x80FF0000u : 0xFF00FF00u;
    return img;
}
}  // namespace

// The canvas shrinks the image by 2 across and by 2.4 down, so each probe maps back through those
// factors: (10, 8) shows image pixel (20, 19) in the clear corner, (40, 30) shows (80, 72) in the
// red, and (170, 10) shows (340, 24) in the green.
TEST_F(SaveStateMenu, MenuImageBlendsOverTheWholeOutputScaled) {
    s_fake.image = test_image();
    s_fake.open = true;
    Canvas c(320, 200);   // neither the image's size nor its aspect
    ASSERT_NE(c.renderer, nullptr) << SDL_GetError();
    c.clear(0, 0, 255);
    menu_blit_overlays(c.renderer);
    EXPECT_TRUE(near_rgb(c.at(10, 8), 0, 0, 255)) << "transparent corner";
    // Alpha 0x80 is 128 of 255, so red comes out as 128 and the blue below keeps 255 * 127 / 255 =
    // 127. The tolerance of 3 in near_rgb absorbs rounding.
    EXPECT_TRUE(near_rgb(c.at(40, 30), 128, 0, 127)) << "half red over blue, past the corner";
    EXPECT_TRUE(near_rgb(c.at(100, 150), 128, 0, 127)) << "half red over blue";
    EXPECT_TRUE(near_rgb(c.at(170, 10), 0, 255, 0)) << "opaque green";
    EXPECT_TRUE(near_rgb(c.at(319, 199), 0, 255, 0)) << "the image reaches the far corner";

    // Closed: nothing is drawn.
    s_fake.open = false;
    // The green of the open menu is still on the surface, so it has to be wiped before blue at
    // (170, 10) can prove that a closed menu draws nothing.
    c.clear(0, 0, 255);
    menu_blit_overlays(c.renderer);
    EXPECT_TRUE(near_rgb(c.at(170, 10), 0, 0, 255));
    menu_blit_overlays(nullptr);   // no renderer: nothing happens
}

TEST_F(SaveStateMenu, OverlayTextureIsKeptWhileTheSizeStays) {
    s_fake.image = test_image();
    s_fake.open = true;
    Canvas c(160, 120);
    c.clear(0, 0, 0);
    menu_blit_overlays(c.renderer);
    // A copy, so later draws cannot change the value they are compared with.
    const OverlayTexture first = menu_overlay_menu_texture();
    ASSERT_NE(first.texture, nullptr);
    EXPECT_EQ(first.width, 640);
    EXPECT_EQ(first.height, 480);

    // Same size, new content: the same texture, uploaded again.
    std::fill(s_fake.image.begin(), s_fake.image.end(), 0xFFFFFFFFu);
    // No clear comes first. At this scale of 4 the probe (10, 10) shows image pixel (40, 40),
    // which was in the transparent corner over black, so it turns white only if the new pixels
    // reached the kept texture.
    menu_blit_overlays(c.renderer);
    EXPECT_EQ(menu_overlay_menu_texture().texture, first.texture);
    EXPECT_TRUE(near_rgb(c.at(10, 10), 255, 255, 255));

    // Another size: a texture of that size.
    s_fake.image.assign((size_t)320 * 240, 0xFFFF00FFu);
    s_fake.image_w = 320;
    s_fake.image_h = 240;
    menu_blit_overlays(c.renderer);
    // The pointer is not compared with the first one, since a new texture may get the address of a
    // freed one. The size is what shows the change.
    const OverlayTexture second = menu_overlay_menu_texture();
    ASSERT_NE(second.texture, nullptr);
    EXPECT_EQ(second.width, 320);
    EXPECT_EQ(second.height, 240);
    int w = 0, h = 0;
    // Asks SDL for the real size, because the recorded width and height alone would not show that
    // the texture itself had changed.
    ASSERT_EQ(SDL_QueryTexture(second.texture, nullptr, nullptr, &w, &h), 0);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    EXPECT_TRUE(near_rgb(c.at(159, 119), 255, 0, 255));
}

TEST_F(SaveStateMenu, OverlayCoversTheLogicalSizeElseTheOutputElse640x480) {
    struct Case {
        i32 lw, lh;
        bool output_ok;
        i32 ow, oh;
        i32 w, h;
    };
    // The logical size counts only when both sides are positive, so 800x0 falls back to the
    // output. The output is judged side by side: 300x0 gives 300x480 and -5x100 gives 640x100.
    // When the output query failed, its numbers are ignored and 640x480 is used.
    const Case cases[] = {
        {800, 600, true, 320, 200, 800, 600}, {0, 0, true, 320, 200, 320, 200},   {800, 0, true, 320, 200, 320, 200},
        {0, 600, true, 320, 200, 320, 200},   {-1, -1, true, 320, 200, 320, 200}, {0, 0, false, 320, 200, 640, 480},
        {0, 0, true, 0, 0, 640, 480},         {0, 0, true, 300, 0, 300, 480},     {0, 0, true, -5, 100, 640, 100},
    };
    for (const Case& c : cases) {
        // No case expects -1, so a side left unwritten fails.
        i32 w = -1, h = -1;
        menu_overlay_output_size(c.lw, c.lh, c.output_ok, c.ow, c.oh, &w, &h);
        EXPECT_EQ(w, c.w) << c.lw << "x" << c.lh << " output " << c.ow << "x" << c.oh << (c.output_ok ? "" : " failed");
        EXPECT_EQ(h, c.h) << c.lw << "x" << c.lh << " output " << c.ow << "x" << c.oh << (c.output_ok ? "" : " failed");
    }

    // On a renderer with a logical size the image fills that logical area,
    // letter-boxed inside the output like everything drawn there.
    s_fake.image = test_image();
    s_fake.open = true;
    Canvas c(320, 200);
    c.clear(0, 0, 255);
    // SDL takes the smaller scale, 200 / 480 = 0.417 rather than 320 / 640, so the logical area is
    // about 267 pixels wide with bars of about 27 at the left and right. The probe (285, 190)
    // lands near logical (620, 456), and x = 5 lies in the left bar.
    ASSERT_EQ(SDL_RenderSetLogicalSize(c.renderer, 640, 480), 0);
    menu_blit_overlays(c.renderer);
    EXPECT_TRUE(near_rgb(c.at(285, 190), 0, 255, 0)) << "the bottom right of the logical area";
    EXPECT_TRUE(near_rgb(c.at(5, 100), 0, 0, 255)) << "the letter-box bar stays";
}

TEST_F(SaveStateMenu, PausedFrameShowsTheLastPictureUnderTheMenu) {
    Canvas c(200, 150);
    ASSERT_NE(c.renderer, nullptr);
    SDL_Texture* frame = SDL_CreateTexture(c.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, 8, 8);
    std::vector<u32> red(64, 0xFFFF0000u);
    for (int i = 32; i < 64; ++i) red[(size_t)i] = 0xFF00FF00u;   // the lower half green: outside the source
    ASSERT_EQ(SDL_UpdateTexture(frame, nullptr, red.data(), 8 * 4), 0);
    s_fake.image.assign((size_t)640 * 480, 0x800000FFu);   // half-transparent blue
    s_fake.open = true;

    struct Case {
        const char* what;
        bool opengl, renderer, last_frame;
        u32 inside, outside;   // expected at (50, 50) and (5, 5); 0: untouched (white)
        i32 opengl_presents;
    };
    // Half blue over the red frame gives about (127, 0, 128). Outside the frame the expected
    // 0x000080 is half blue over black, so the software path has to wipe the white first, with or
    // without a last frame.
    const Case cases[] = {
        {"software with a last frame", false, true, true, 0x800080, 0x000080, 0},
        {"software without a last frame", false, true, false, 0x000080, 0x000080, 0},
        {"OpenGL", true, true, true, 0, 0, 1},
        {"no present path", false, false, true, 0, 0, 0},
    };
    for (const Case& k : cases) {
        c.clear(255, 255, 255);
        s_fake.opengl = k.opengl;
        s_fake.renderer = k.renderer ? c.renderer : nullptr;
        s_fake.last_frame = k.last_frame ? frame : nullptr;
        s_fake.last_src = SDL_Rect{0, 0, 8, 4};
        // The target spans x 20 to 119 and y 10 to 89. At y = 85 the source row is 75 / 80 * 4 =
        // 3.75, still red, while drawing from the whole texture would reach row 7.5, which is
        // green.
        s_fake.last_dst = SDL_Rect{20, 10, 100, 80};
        s_fake.opengl_presents = 0;
        menu_present_paused_frame();
        const u32 in = k.inside ? k.inside : 0xFFFFFF, out = k.outside ? k.outside : 0xFFFFFF;
        EXPECT_TRUE(near_rgb(c.at(50, 50), in >> 16 & 0xFF, in >> 8 & 0xFF, in & 0xFF)) << k.what;
        EXPECT_TRUE(near_rgb(c.at(110, 85), in >> 16 & 0xFF, in >> 8 & 0xFF, in & 0xFF)) << k.what << ": source rows";
        EXPECT_TRUE(near_rgb(c.at(5, 5), out >> 16 & 0xFF, out >> 8 & 0xFF, out & 0xFF)) << k.what;
        EXPECT_EQ(s_fake.opengl_presents, k.opengl_presents) << k.what;
    }
    // SDL frees a renderer's textures along with it, so the textures go here, while the canvas
    // still exists.
    menu_release_overlay_textures();
    SDL_DestroyTexture(frame);
}

TEST_F(SaveStateMenu, LoopPresentsTheHeldFrameEachCycle) {
    Canvas c(64, 48);
    s_fake.renderer = c.renderer;
    open_on(0);
    // Counting starts here, so a present made while opening is not added to the loop's.
    s_fake.sw_presents = 0;
    run([](int cycle) {
        // Cycles count from 0, so closing in cycle 4 lets five cycles run, each with one present
        // and one 8 ms delay.
        if (cycle == 4) menu_savestate_close(false);
    });
    EXPECT_EQ(s_fake.sw_presents, 5);
    EXPECT_EQ(s_delays, std::vector<u32>(5, 8u));
}

TEST_F(SaveStateMenu, OpenGlPathQueries) {
    struct Case {
        bool menu, rewind, open;
    };
    // Either overlay alone counts as open. The last case leaves the menu closed, which the image
    // queries below rely on.
    for (const Case& c : {Case{false, false, false}, Case{true, false, true}, Case{false, true, true}}) {
        s_fake.open = c.menu;
        s_fake.rewind_overlay = c.rewind;
        EXPECT_EQ(menu_is_overlay_open(), c.open) << c.menu << c.rewind;
    }
    for (auto query : {menu_get_osd_image, menu_get_overlay_image}) {
        // The pointer and sizes start out non-empty, so a query that returns false without
        // resetting them fails. The address only has to be non-null.
        const u32* pixels = (const u32*)&s_fake;
        i32 w = 7, h = 7;
        EXPECT_FALSE(query(&pixels, &w, &h));
        EXPECT_EQ(pixels, nullptr);
        EXPECT_EQ(w, 0);
        EXPECT_EQ(h, 0);
    }
    // Nothing is asserted: the test passes if the call returns with no notice image in the host
    // table.
    menu_osd_presented();
}
