// Draw-distance clamp site table: sorting, physical addresses, the cap on
// the list length and the active switch.
#include <gtest/gtest.h>

#include <vector>

#include "core/cpu/draw_clamp.h"

namespace {

constexpr u32 LW_V0 = 0x8C820010;   // lw v0, 16(a0)

// The site list and the enabled switch outlive a single test, so TearDown resets both; otherwise
// the check that clamp_active starts at 0 would depend on test order.
class DrawClampTest : public ::testing::Test {
protected:
    void TearDown() override {
        cpu_set_draw_distance_clamps(nullptr, 0);
        cpu_set_draw_distance_clamp_enabled(0);
    }
};

TEST_F(DrawClampTest, FindsSitesByPhysicalAddressAndWord) {
    // The addresses are out of order and mix two forms: 0x80030010 is stored as physical 0x30010,
    // while 0x00025000 is already physical and is found below through 0x80025000.
    const DrawDistanceClamp list[] = {
        {0x80030010, LW_V0, 2, 100},
        {0x80020000, 0x24020005, 2, -7},
        {0x00025000, LW_V0, 4, 9},
    };
    cpu_set_draw_distance_clamps(list, 3);
    ASSERT_EQ(cpu_draw_distance_clamp_count(), 3);

    const DrawDistanceClamp* s = cpu_find_draw_distance_clamp(0xA0030010, LW_V0);   // KSEG1 mirror
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->address, 0x30010u);
    EXPECT_EQ(s->max, 100);
    ASSERT_NE(cpu_find_draw_distance_clamp(0x80025000, LW_V0), nullptr);
    EXPECT_EQ(cpu_find_draw_distance_clamp(0x80025000, LW_V0)->reg, 4u);
    EXPECT_NE(cpu_find_draw_distance_clamp(0x80020000, 0x24020005), nullptr);

    // The whole instruction word must match: LW_V0 + 1 differs only in its offset, 17 instead of
    // 16, and still finds nothing.
    EXPECT_EQ(cpu_find_draw_distance_clamp(0x80030010, LW_V0 + 1), nullptr) << "other instruction word";
    EXPECT_EQ(cpu_find_draw_distance_clamp(0x80030014, LW_V0), nullptr) << "no site there";
    EXPECT_EQ(cpu_find_draw_distance_clamp(0x80040000, LW_V0), nullptr) << "past the last site";
}

TEST_F(DrawClampTest, ActiveOnlyWhenEnabledWithSites) {
    const DrawDistanceClamp one = {0x80030010, LW_V0, 2, 100};
    EXPECT_EQ(clamp_active, 0u);
    cpu_set_draw_distance_clamps(&one, 1);
    EXPECT_EQ(clamp_active, 0u) << "installed but not enabled";
    cpu_set_draw_distance_clamp_enabled(1);
    EXPECT_EQ(clamp_active, 1u);
    // A count of 0 empties the list even with a valid pointer. The switch stays on, so installing
    // a site again activates the clamp without another enable call.
    cpu_set_draw_distance_clamps(&one, 0);
    EXPECT_EQ(clamp_active, 0u) << "an empty list leaves the clamp inactive";
    EXPECT_EQ(cpu_find_draw_distance_clamp(0x80030010, LW_V0), nullptr);
    cpu_set_draw_distance_clamps(&one, 1);
    EXPECT_EQ(clamp_active, 1u);
    cpu_set_draw_distance_clamp_enabled(0);
    EXPECT_EQ(clamp_active, 0u);
}

TEST_F(DrawClampTest, LongListKeepsTheFirst256) {
    std::vector<DrawDistanceClamp> list;
    // Descending order shows that the cut comes before the sort: entries 0 to 255 (0x80100000 down
    // to 0x800FFC04) must survive, whereas sorting first would keep the lowest addresses, entries
    // 44 to 299.
    for (u32 i = 0; i < 300; ++i) list.push_back({0x80100000u - 4 * i, LW_V0, 2, (i32)i});   // descending
    // Capture starts before the install because the message is written during that call.
    testing::internal::CaptureStderr();
    cpu_set_draw_distance_clamps(list.data(), (i32)list.size());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "corvane: [[draw_distance.clamp]] lists 300 sites; keeping the first 256\n");
    EXPECT_EQ(cpu_draw_distance_clamp_count(), 256);
    for (u32 i = 0; i < 300; ++i) {
        const DrawDistanceClamp* s = cpu_find_draw_distance_clamp(0x80100000u - 4 * i, LW_V0);
        if (i < 256) {
            ASSERT_NE(s, nullptr) << i;
            // max holds the list index, so this proves that sorting kept each address with its own
            // limit.
            EXPECT_EQ(s->max, (i32)i);
        } else {
            EXPECT_EQ(s, nullptr) << i;
        }
    }
}

}  // namespace
