// The output-rectangle rule: output aspect and fill-screen choices read
// from the environment at every call, and the short-display share.
#include <gtest/gtest.h>

#include "platform/env.h"
#include "present/path/present_fit.h"

namespace {
struct Rect {
    i32 x, y, w, h;
    bool operator==(const Rect&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Rect& r) {
    return o << "(" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ")";
}

Rect fit(i32 w, i32 h, i32 num, i32 den) {
    Rect r{};
    present_fit_rect(w, h, num, den, &r.x, &r.y, &r.w, &r.h);
    return r;
}

class PresentFit : public testing::Test {
  protected:
    void TearDown() override {
        env_unset("PS1_OSTRAND_OUTPUT_ASPECT");
        env_unset("PS1_OSTRAND_FILL_SCREEN");
    }
};
}  // namespace

TEST_F(PresentFit, OutputAspectAndFillFollowTheEnvironment) {
    struct Case {
        const char *aspect, *fill;
        i32 w, h;
        Rect want;
    };
    const Case cases[] = {
        {"16:9", "", 1920, 1080, {0, 0, 1920, 1080}},
        {"16:9", "", 1920, 1200, {0, 60, 1920, 1080}},
        {"4:3", "", 1920, 1080, {240, 0, 1440, 1080}},   // not recognised: the base 4:3 stays
        {"21:9", "", 2560, 1080, {20, 0, 2520, 1080}},
        {"16:9", "", 640, 480, {0, 60, 640, 360}},
        {"", "1", 1920, 1080, {0, 0, 1920, 1080}},
        {"", "10", 1920, 1080, {0, 0, 1920, 1080}},
        {"", "0", 1920, 1080, {240, 0, 1440, 1080}},
        {"", "true", 1920, 1080, {240, 0, 1440, 1080}},
        {"", "", 640, 480, {0, 0, 640, 480}},
    };
    for (const Case& c : cases) {
        env_set("PS1_OSTRAND_OUTPUT_ASPECT", c.aspect);
        env_set("PS1_OSTRAND_FILL_SCREEN", c.fill);
        EXPECT_EQ(fit(c.w, c.h, 4, 3), c.want) << c.aspect << " fill=" << c.fill << " on " << c.w << "x" << c.h;
    }
    env_unset("PS1_OSTRAND_OUTPUT_ASPECT");
    env_unset("PS1_OSTRAND_FILL_SCREEN");
    EXPECT_EQ(fit(800, 600, 0, 3), (Rect{0, 0, 800, 600})) << "a base term below 1";
    EXPECT_EQ(fit(1000000, 1000000, 16, 9), (Rect{0, 218750, 1000000, 562500})) << "the product takes 64 bits";
}

TEST_F(PresentFit, ShortDisplaysKeepTheirShareOfA240LineScreen) {
    struct Case {
        i32 lines, y, h;
        i32 want_y, want_h;
    };
    const Case cases[] = {
        {224, 0, 960, 0, 960},     // 192 lines or more fill the fitted height
        {120, 0, 960, 240, 480},   // half the height, centred
        {120, 60, 360, 150, 180},
        {1, 0, 100, 49, 1},        // at least one pixel
        {0, 0, 960, 0, 960},
    };
    for (const Case& c : cases) {
        i32 y = c.y, h = c.h;
        present_fit_short_display(c.lines, &y, &h);
        EXPECT_EQ(y, c.want_y) << c.lines;
        EXPECT_EQ(h, c.want_h) << c.lines;
    }
}
