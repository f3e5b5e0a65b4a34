// Which guest PCs are usable resume points.
#include "core/exc/resume_pc.h"

#include <gtest/gtest.h>

TEST(ResumePc, AnyNonZeroPcButTheExceptionSentinel) {
    struct Case {
        u32 pc;
        bool resumable;
    };
    // The whole 32-bit value counts: 0x80000048 is refused, yet its neighbours and 0x00000048
    // pass. Alignment is not checked, so 0xFFFFFFFF passes too.
    const Case cases[] = {
        {0x00000000u, false}, {0x80000048u, false}, {0x80000040u, true}, {0xBFC00000u, true},
        {0x80000044u, true},  {0x8000004Cu, true},  {0x00000048u, true}, {0xFFFFFFFFu, true},
    };
    for (const Case& c : cases) EXPECT_EQ(cpu_is_resumable_pc(c.pc), c.resumable) << std::hex << c.pc;
}
