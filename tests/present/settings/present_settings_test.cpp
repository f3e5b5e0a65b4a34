// The presentation settings: what each setter stores and answers, and the
// aspect clamp's rule for a GL size limit.
#include <gtest/gtest.h>

#include "present/present_frame.h"
#include "present/present_options.h"
#include "present/present_setup.h"
#include "present/settings/present_settings.h"

namespace {
// The tests call the presentation setters and read the result back through one reference, checking
// both what is answered and what is stored. Those settings outlive a test, so the fixture resets
// them before and after each one. The aspect clamp works on a numerator and denominator passed by
// pointer, so its table needs no fixture.
class PresentSettingsTest : public testing::Test {
  protected:
    void SetUp() override { present_settings_reset(); }
    void TearDown() override { present_settings_reset(); }
};
}  // namespace

TEST_F(PresentSettingsTest, SettersStoreAndAnswer) {
    const PresentSettings& s = present_settings();
    EXPECT_EQ(s.aspect_num, 4);
    EXPECT_EQ(s.aspect_den, 3);
    EXPECT_FLOAT_EQ(s.scanline_strength, 0.5f);
    EXPECT_FLOAT_EQ(s.gamma, 1.0f);

    EXPECT_EQ(set_display_aspect(0, 9), 4) << "a term below 1 gives 4:3";
    EXPECT_EQ(s.aspect_den, 3);
    EXPECT_EQ(set_display_aspect(16, 9), 16);
    EXPECT_EQ(s.aspect_den, 9);
    EXPECT_EQ(set_display_aspect(16, -1), 4);

    struct Strength {
        bool on;
        float asked, stored;
    };
    // The strength is clamped to 0..1: 1.7 is stored as 1.0 and -0.2 as 0.0. Switching scanlines
    // off still stores the strength, here 0.8.
    for (const Strength& c : {Strength{true, 1.7f, 1.0f}, Strength{true, -0.2f, 0.0f}, Strength{false, 0.8f, 0.8f}}) {
        EXPECT_EQ(set_scanlines(c.on, c.asked), c.on ? 1 : 0) << c.asked;
        EXPECT_EQ(s.scanlines, c.on);
        EXPECT_FLOAT_EQ(s.scanline_strength, c.stored) << c.asked;
    }

    set_fmv_filter(2);
    // A filter out of range is dropped, not clamped, so the earlier 2 stays.
    set_fmv_filter(7);
    EXPECT_EQ(s.fmv_filter, 2) << "7 is ignored";
    set_fmv_filter(-1);
    EXPECT_EQ(s.fmv_filter, 2);
    set_fmv_filter(0);
    EXPECT_EQ(s.fmv_filter, 0);

    EXPECT_EQ(fmv_chroma(true), 1);
    EXPECT_EQ(fmv_chroma(false), 0);
    EXPECT_EQ(present_d24(true), 1);
    EXPECT_TRUE(s.depth24);
    EXPECT_EQ(present_d24(false), 0);
}

TEST_F(PresentSettingsTest, BezelWithoutAnImageIsRemoved) {
    const u8 pixel[4] = {1, 2, 3, 4};
    EXPECT_EQ(set_bezel(pixel, 0, 480), 1);
    EXPECT_EQ(set_bezel(nullptr, 640, 480), 1);
    EXPECT_EQ(present_bezel_texture(), 0u);
    EXPECT_EQ(set_bezel(pixel, 1, 1), 0) << "no OpenGL pipeline: no bezel";
    EXPECT_EQ(present_bezel_texture(), 0u);
}

TEST(PresentAspectClamp, NarrowsOnlyWhatTheLimitCannotShow) {
    struct Case {
        const char* what;
        i32 limit, scale, width, num, den;
        i32 answer, want_num, want_den;
    };
    // Limit / scale gives the columns available: 4096 / 8 = 512. A wide display needs width * (num
    // / den) / (4 / 3): 640 at 16:9 needs 853.3, rounded up to 854. Width 400 needs 533.3, so the
    // pair becomes 511:300, which needs 400 * 511 * 3 / (300 * 4) = 511.
    const Case cases[] = {
        {"scale 8, limit 4096: 512 columns cannot take 854", 4096, 8, 640, 16, 9, 1, 4, 3},
        {"scale 8, limit 16384: 2048 columns take 854", 16384, 8, 640, 16, 9, 0, 16, 9},
        {"a narrower display keeps the columns that fit", 4096, 8, 400, 16, 9, 1, 511, 300},
        {"4:3 is not widened: 640 columns fit in 640", 5120, 8, 640, 4, 3, 0, 4, 3},
        {"16:9 widened to 854 does not", 5120, 8, 640, 16, 9, 1, 4, 3},
        {"no limit", 0, 8, 640, 16, 9, 0, 16, 9},
        {"a limit below 512 columns at the scale", 2048, 8, 640, 16, 9, 1, 4, 3},
        {"no width", 4096, 8, 0, 16, 9, 0, 16, 9},
    };
    for (const Case& c : cases) {
        i32 num = c.num, den = c.den;
        EXPECT_EQ(present_clamp_aspect(c.limit, c.scale, c.width, &num, &den), c.answer) << c.what;
        EXPECT_EQ(num, c.want_num) << c.what;
        EXPECT_EQ(den, c.want_den) << c.what;
    }
    i32 num = 16, den = 9;
    EXPECT_EQ(present_clamp_aspect_to_gl_limit(640, &num, &den), 0) << "OpenGL is not active";
    EXPECT_EQ(num, 16);
    EXPECT_EQ(present_gl_netplay_capable(), 0);
}
