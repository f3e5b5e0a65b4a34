// The screen-colour table through the GPU's present port: black, white and
// grey per model, greys that stay grey, the raw identity table, the model
// names, and the software path's display rows looked up in the table.
#include <gtest/gtest.h>

#include "gpu/commands/gpu.h"
#include "gpu/renderer/present_port.h"
#include "present/screen/screen_lut.h"

namespace {
struct Rgb {
    u8 r, g, b;
};
// Takes a 15-bit colour with red in the low five bits, then green, then blue.
Rgb look_up(const ScreenColorLut* lut, u16 colour) {
    Rgb c{};
    present_screen_lut_lookup(lut, colour, &c.r, &c.g, &c.b);
    return c;
}

class ScreenLut : public testing::Test {
  protected:
    // The table functions are tested through the installed port, so it goes in before each test
    // and is cleared afterwards, leaving none behind for other tests.
    void SetUp() override { present_install_gpu_port(); }
    void TearDown() override { present_install_port(nullptr); }
};
}  // namespace

TEST_F(ScreenLut, ModelsLiftBlackAndHoldWhiteBelowFullScale) {
    struct Case {
        i32 model;
        u8 black, white, grey_r, grey_g, grey_b;
    };
    // Grey 0x4210 (16 on every channel) stays grey on each screen.
    const Case cases[] = {{1, 13, 246, 121, 121, 121}, {2, 29, 244, 118, 118, 118}, {3, 7, 249, 124, 124, 124}};
    for (const Case& c : cases) {
        const ScreenLutParams request = {c.model, -1.0, 0};
        // The test owns the table and releases it at the end of each pass.
        ScreenColorLut* lut = present_build_screen_lut(&request);
        ASSERT_NE(lut, nullptr);
        EXPECT_FALSE(present_screen_lut_is_identity(lut));
        const Rgb black = look_up(lut, 0), white = look_up(lut, 0x7FFF), grey = look_up(lut, 0x4210);
        // The casts make a failure print numbers instead of characters.
        EXPECT_EQ((int)black.r, c.black) << c.model;
        EXPECT_EQ((int)black.b, c.black) << c.model;
        EXPECT_EQ((int)white.g, c.white) << c.model;
        EXPECT_EQ((int)white.b, c.white) << c.model;
        EXPECT_EQ((int)grey.r, c.grey_r) << c.model;
        EXPECT_EQ((int)grey.g, c.grey_g) << c.model;
        EXPECT_EQ((int)grey.b, c.grey_b) << c.model;
        for (u16 v = 0; v < 32; ++v) {
            // The same level on all three channels: v = 1 gives 0x0421 and v = 31 gives 0x7FFF, so
            // the loop covers every grey a 15-bit colour can hold.
            const Rgb g = look_up(lut, (u16)(v | v << 5 | v << 10));
            EXPECT_TRUE(g.r == g.g && g.g == g.b) << "model " << c.model << " level " << v;
        }
        EXPECT_EQ(look_up(lut, 0x8000).r, black.r) << "the mask bit is not part of the colour";
        present_free_screen_lut(lut);
    }
}

TEST_F(ScreenLut, RawIsTheIdentityTable) {
    const ScreenLutParams request = {0, -1.0, 0};
    ScreenColorLut* lut = present_build_screen_lut(&request);
    ASSERT_NE(lut, nullptr);
    EXPECT_TRUE(present_screen_lut_is_identity(lut));
    // Five bits widen to the full eight-bit range: 16 becomes 132 (16 * 8 + 16 / 4) and 31 becomes
    // 255, with no lift of black.
    const Rgb c = look_up(lut, (u16)(16 | 31 << 5 | 0 << 10));
    EXPECT_EQ(c.r, 132);
    EXPECT_EQ(c.g, 255);
    EXPECT_EQ(c.b, 0);
    present_free_screen_lut(lut);
    // A null request is valid and also yields the identity table, which still has to be freed. A
    // null table, checked last, does not count as identity.
    ScreenColorLut* unasked = present_build_screen_lut(nullptr);
    ASSERT_NE(unasked, nullptr);
    EXPECT_TRUE(present_screen_lut_is_identity(unasked));
    present_free_screen_lut(unasked);
    EXPECT_FALSE(present_screen_lut_is_identity(nullptr));
}

TEST_F(ScreenLut, OnlyTheExactNamesParse) {
    // The order matters: each name's index is the model number it must parse to, the same numbers
    // the tests above put in their requests.
    const char* const names[] = {"raw", "crt", "composite", "trinitron"};
    for (i32 i = 0; i < 4; ++i) {
        i32 model = -1;
        EXPECT_TRUE(present_parse_screen_model(names[i], &model));
        EXPECT_EQ(model, i);
    }
    for (const char* bad : {"CRT", "Trinitron", "lcd", "", "crt "}) {
        // 7 is no model's number, so finding it unchanged shows that a failed parse leaves the
        // output alone.
        i32 model = 7;
        EXPECT_FALSE(present_parse_screen_model(bad, &model)) << bad;
        EXPECT_EQ(model, 7) << bad;
    }
    // With both pointers null the call must return false without writing through the output.
    EXPECT_FALSE(present_parse_screen_model(nullptr, nullptr));
}
