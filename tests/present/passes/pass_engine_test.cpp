// The render-pass state answers as an idle state does, before and after
// its reset, whatever is asked.
#include <gtest/gtest.h>

#include "present/passes/pass_engine.h"
#include "render_gl/context/gl_render_pass.h"

TEST(PassEngine, AnswersAsIdle) {
    for (int round = 0; round < 3; ++round) {   // before the reset, after one, after a second
        SCOPED_TRACE(round);
        for (u32 address : {0x1F801070u, 0x1F801810u, 0x1F801C00u, 0x1F802000u, 0u, 0xFFFFFFFFu})
            for (i32 width : {1, 2, 4}) EXPECT_EQ(pass_check_device_read(address, width), 1) << address << " " << width;
        EXPECT_FALSE(pass_is_running());
        pass_reset_transform_tables();
        EXPECT_FALSE(pass_is_running());
        pass_reset_engine();
    }
    EXPECT_TRUE(pass_set_flip_shown(true));
    EXPECT_FALSE(pass_set_flip_shown(false));
    stereo_reset();
    EXPECT_FALSE(pass_is_running());
}
