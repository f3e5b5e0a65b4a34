// The scale decision as plain arithmetic: the request, the GPU limit, the
// budget and the window switch, with the messages and the launcher's
// max_scale.
#include <gtest/gtest.h>
#include <string>

#include "render_gl/surfaces/gl_scale.h"

namespace {
// Budgets are byte counts in 64 bits: 2048 MiB is already 2^31, one past what a signed 32-bit
// product could hold.
constexpr u64 k_mib = 1ull << 20;
const i32 k_view[2] = {16384, 16384};

// The request, limit and budget go in beside the choice because the message quotes them, so a
// caller passes the same values the choice was made from. Only one stdout capture can be open at a
// time, hence each call ends its own before returning.
std::string printed(const GlScaleChoice& c, i32 requested, i32 limit, u64 budget) {
    testing::internal::CaptureStdout();
    gl_print_scale_choice(c, requested, limit, budget);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}
}  // namespace

TEST(GlScale, ChoiceTable) {
    const struct {
        const char* what;
        i32 requested, limit;
        // A limit or a budget of 0 sets no bound. The budget weighs the whole surface: 4x fits in
        // 64 MiB but not in 32 MiB, which is why the row with both reasons ends at 2x although a
        // 4096 limit would admit 1024 x 4.
        u64 budget;
        // Allowed takes the window only where it reaches further than the full surface; forced
        // takes it even when both reach the request. Neither does so for a request of 1.
        i32 window;
        // The full surface needs 1024 texels per scale step and the window 512, so a limit of 8192
        // gives 8 and 16. The window's reach is reported even when it is switched off, and is 0
        // when it gains nothing above 1x.
        i32 n, w;
        bool window_mode;
        // In window mode the surface stays at 1 and the effective scale is the window's; otherwise
        // both equal the full scale.
        i32 s, e, reasons;
    } cases[] = {
        {"limit 8192, request 16", 16, 8192, 2048 * k_mib, GL_HIRES_WINDOW_ALLOWED, 8, 16, true, 1, 16, 0},
        {"... window off", 16, 8192, 2048 * k_mib, GL_HIRES_WINDOW_OFF, 8, 16, false, 8, 8, GL_CLAMP_TEXTURE_LIMIT},
        {"budget 64 MiB, request 8", 8, 16384, 64 * k_mib, GL_HIRES_WINDOW_ALLOWED, 4, 7, true, 1, 7,
         GL_CLAMP_TEXTURE_LIMIT},
        {"... window off", 8, 16384, 64 * k_mib, GL_HIRES_WINDOW_OFF, 4, 7, false, 4, 4, GL_CLAMP_MEMORY_BUDGET},
        {"budget 0: only the limit", 16, 16384, 0, GL_HIRES_WINDOW_OFF, 16, 16, false, 16, 16, 0},
        {"no limit, no budget", 32, 0, 0, GL_HIRES_WINDOW_ALLOWED, 32, 32, false, 32, 32, 0},
        {"request 48 is 32", 48, 16384, 2048 * k_mib, GL_HIRES_WINDOW_ALLOWED, 16, 32, true, 1, 32, 0},
        {"both reasons", 8, 4096, 32 * k_mib, GL_HIRES_WINDOW_OFF, 2, 5, false, 2, 2,
         GL_CLAMP_TEXTURE_LIMIT | GL_CLAMP_MEMORY_BUDGET},
        {"forced window at the full scale", 2, 16384, 2048 * k_mib, GL_HIRES_WINDOW_FORCED, 2, 2, true, 1, 2, 0},
        {"request 1", 1, 16384, 2048 * k_mib, GL_HIRES_WINDOW_FORCED, 1, 0, false, 1, 1, 0},
        {"nothing fits above 1", 4, 900, 2048 * k_mib, GL_HIRES_WINDOW_ALLOWED, 1, 0, false, 1, 1,
         GL_CLAMP_TEXTURE_LIMIT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const GlScaleChoice r = gl_choose_scale(c.requested, c.limit, c.budget, c.window);
        EXPECT_EQ(r.full_scale, c.n);
        EXPECT_EQ(r.window_scale, c.w);
        EXPECT_EQ(r.window_mode, c.window_mode);
        EXPECT_EQ(r.surface_scale, c.s);
        EXPECT_EQ(r.effective_scale, c.e);
        EXPECT_EQ(r.clamp_reasons, c.reasons);
    }
}

TEST(GlScale, Messages) {
    GlScaleChoice c = gl_choose_scale(16, 8192, 2048 * k_mib, GL_HIRES_WINDOW_ALLOWED);
    EXPECT_EQ(printed(c, 16, 8192, 2048 * k_mib),
              "corvane: GL internal scale 16x: the full-VRAM surface stops at 8x here (GPU max texture 8192, budget "
              "2048 MiB); keeping VRAM at 1x and the displayed area at 16x (high-resolution window)\n");
    c = gl_choose_scale(16, 8192, 2048 * k_mib, GL_HIRES_WINDOW_OFF);
    EXPECT_EQ(printed(c, 16, 8192, 2048 * k_mib),
              "corvane: GL internal scale 16x clamped to 8x (texture limit ; GPU max texture 8192, budget 2048 MiB)\n");
    // Each reason is followed by its own space, so the two run together without a comma and a
    // space stays before the semicolon.
    c = gl_choose_scale(8, 4096, 32 * k_mib, GL_HIRES_WINDOW_OFF);
    EXPECT_EQ(printed(c, 8, 4096, 32 * k_mib),
              "corvane: GL internal scale 8x clamped to 2x (texture limit memory budget ; GPU max texture 4096, "
              "budget 32 MiB)\n");
    // A request met in full without the window prints nothing.
    c = gl_choose_scale(4, 16384, 2048 * k_mib, GL_HIRES_WINDOW_ALLOWED);
    EXPECT_EQ(printed(c, 4, 16384, 2048 * k_mib), "");
}

TEST(GlScale, BudgetText) {
    const struct {
        const char* text;
        // The text counts MiB. Anything but plain digits falls back to 2048 MiB as a whole, while
        // "0" is kept as no budget. Nine digits are still accepted; the ten-digit value is refused
        // although its byte count would fit in 64 bits.
        u64 budget;
    } cases[] = {{nullptr, 2048 * k_mib}, {"", 2048 * k_mib},           {"0", 0},
                 {"64", 64 * k_mib},      {"12a", 2048 * k_mib},        {"a12", 2048 * k_mib},
                 {" 64", 2048 * k_mib},   {"-1", 2048 * k_mib},         {"16777216", 16777216ull * k_mib},
                 {"167772169", 167772169ull * k_mib}, {"1677721690", 2048 * k_mib}};
    for (const auto& c : cases) EXPECT_EQ(gl_parse_vram_budget(c.text), c.budget) << (c.text ? c.text : "(unset)");
}

TEST(GlScale, DimensionLimitAndWindowSwitch) {
    EXPECT_EQ(gl_gpu_max_dim(16384, 8192, k_view, nullptr), 8192);
    const i32 view[2] = {0, 4000};
    // Limits of zero or below are skipped and the smallest of the rest wins, here 4000. With none
    // left the result is 0, unless the text supplies one.
    EXPECT_EQ(gl_gpu_max_dim(0, -1, view, ""), 4000);
    const i32 none[2] = {0, 0};
    EXPECT_EQ(gl_gpu_max_dim(0, 0, none, nullptr), 0);
    EXPECT_EQ(gl_gpu_max_dim(0, 0, none, "4096"), 4096);
    // The variable only lowers the limit.
    EXPECT_EQ(gl_gpu_max_dim(16384, 16384, k_view, "4096"), 4096);
    // Unlike the budget, leading digits are enough here.
    EXPECT_EQ(gl_gpu_max_dim(16384, 16384, k_view, "4096px"), 4096);
    EXPECT_EQ(gl_gpu_max_dim(16384, 16384, k_view, "20000"), 16384);
    EXPECT_EQ(gl_gpu_max_dim(16384, 16384, k_view, "-5"), 16384);
    EXPECT_EQ(gl_gpu_max_dim(16384, 16384, k_view, "abc"), 16384);

    EXPECT_EQ(gl_parse_hires_window(nullptr), GL_HIRES_WINDOW_ALLOWED);
    EXPECT_EQ(gl_parse_hires_window(""), GL_HIRES_WINDOW_ALLOWED);
    EXPECT_EQ(gl_parse_hires_window("yes"), GL_HIRES_WINDOW_ALLOWED);
    EXPECT_EQ(gl_parse_hires_window("0"), GL_HIRES_WINDOW_OFF);
    EXPECT_EQ(gl_parse_hires_window("1"), GL_HIRES_WINDOW_FORCED);
    EXPECT_EQ(gl_parse_hires_window("10"), GL_HIRES_WINDOW_FORCED);
}

TEST(GlScale, MaxScale) {
    const struct {
        i32 limit;
        u64 budget;
        i32 max;
    } cases[] = {
        {16384, 2048 * k_mib, 32},   // the window reaches 32 from 16384 on
        {8192, 2048 * k_mib, 16},    // the window's reach: 8192 / 512
        {4096, 2048 * k_mib, 8},
        {4096, 64 * k_mib, 8},       // the window's budget is not considered
        {512, 2048 * k_mib, 1},
        {0, 0, 32},
        {0, 4096 * k_mib, 32},
        {0, 64 * k_mib, 4},
        {0, 1 * k_mib, 1},
        {32768, 0, 32},
    };
    // The rows have no names, so the inputs identify a failing one.
    for (const auto& c : cases) EXPECT_EQ(gl_max_scale(c.limit, c.budget), c.max) << c.limit << " " << c.budget;
}

TEST(GlScale, ShiftIsHalfAPixelLessASixtyFourth) {
    // 0.5 / scale - 1/64: at 2x, 0.25 - 0.015625 = 0.234375.
    EXPECT_FLOAT_EQ(gl_u_shift(1), 0.484375f);
    EXPECT_FLOAT_EQ(gl_u_shift(2), 0.234375f);
    EXPECT_FLOAT_EQ(gl_u_shift(8), 0.046875f);
}
