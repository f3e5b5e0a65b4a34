// The context layout is checked at compile time; this only makes the
// header part of a built translation unit in every test run.
#include "core/abi/cpu_context.h"

#include <gtest/gtest.h>

TEST(CpuContextAbi, SizesMatchTheModuleContract) {
    EXPECT_EQ(sizeof(CpuContext), 632u);
    EXPECT_EQ(sizeof(GameEntry), 24u);
    EXPECT_EQ(sizeof(BiosDispatchEntry), 16u);
    EXPECT_EQ(sizeof(CodeRange), 8u);
}
