// CORVANE_SAVE_AFTER_FRAMES=F[:SLOT]: a frame number as the exit variable
// takes it, then an optional slot 0..11 (0 when not given); anything else
// is ignored with a line on standard error.
#include "app/frame/exit_after_frames.h"

#include <gtest/gtest.h>

// Runs a table of texts through the parser with standard error captured around each call, then
// tries the two unset forms, a null pointer and an empty string, which are refused without a line.
// The table sits close to the limits: slot 11 passes and 12 does not, and frames 0 and 1000000001
// are refused.
TEST(SaveAfterFrames, ReadsAFrameAndAnOptionalSlot) {
    const struct {
        const char* text;
        bool ok;
        u32 frame;
        i32 slot;
    } cases[] = {{"300", true, 300, 0},    {"300:0", true, 300, 0}, {"1:11", true, 1, 11},  {"300:12", false, 0, 0},
                 {"300:", false, 0, 0},    {":3", false, 0, 0},     {"0:1", false, 0, 0},   {"12x", false, 0, 0},
                 {"5:1:2", false, 0, 0},   {"5:-1", false, 0, 0},   {"1000000001", false, 0, 0}};
    for (const auto& c : cases) {
        const std::string text = c.text;
        // No accepted case expects 7, so a call that returns true without writing its results is
        // caught.
        u32 frame = 7;
        i32 slot = 7;
        testing::internal::CaptureStderr();
        EXPECT_EQ(host_parse_save_after_frames(&text, &frame, &slot), c.ok) << c.text;
        const std::string err = testing::internal::GetCapturedStderr();
        // A refused text is judged by its result and its line alone; what it leaves in frame and
        // slot is not checked.
        if (c.ok) {
            EXPECT_EQ(frame, c.frame) << c.text;
            EXPECT_EQ(slot, c.slot) << c.text;
            EXPECT_EQ(err, "") << c.text;
        } else {
            EXPECT_EQ(err, "corvane: CORVANE_SAVE_AFTER_FRAMES '" + text +
                               "' ignored (a frame number 1..1000000000, then :SLOT 0..11)\n")
                << c.text;
        }
    }
    u32 frame = 0;
    i32 slot = 0;
    const std::string empty;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(host_parse_save_after_frames(nullptr, &frame, &slot));
    EXPECT_FALSE(host_parse_save_after_frames(&empty, &frame, &slot));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "unset is no error";
}
