// The tracking the capture reads: the general dispatch marks where it
// entered guest code and through which segment, and, with the capture's
// port entries installed, a store into an executed page forgets that page
// in all five maps.
#include "core/bus/code_validity.h"
#include "core/bus/memory.h"
#include "core/dispatch/dispatch.h"
#include "native_tier/native_port_install.h"
#include "tests/native_tier/capture/capture_test_util.h"

namespace {

using namespace capture_test;

// Serves as both r31 and the dispatch's stop PC, so the fixture's jr ra lands on it and
// cpu_dispatch returns.
constexpr u32 STOP = 0x80001234;
constexpr u32 JR_RA = 0x03E00008, NOP = 0;

// One bit stands for one word of RAM: offset 0x150004 is bit 1 of map word 0x2A00.
bool bit(const u32* map, u32 o) { return (map[o >> 7] >> ((o >> 2) & 31)) & 1; }
// The segment maps lie back to back in one array, so segment s starts s whole maps in.
const u32* segment_map(u32 s) { return segment_bitmaps + s * INTERP_EXEC_WORD_COUNT; }

class ExecTracking : public CaptureTest {
  protected:
    u32 saved_floor = 0;
    void SetUp() override {
        CaptureTest::SetUp();
        // The floor is global state, so the old value is kept for TearDown. The tests' code, from
        // 0x150000 up, lies above the value set here.
        saved_floor = overlay_region_floor;
        mem_set_overlay_region_floor(0x100000);
    }
    void TearDown() override {
        mem_set_overlay_region_floor(saved_floor);
        CaptureTest::TearDown();
    }
    void enter(u32 pc) {
        m.ctx.gpr[GPR_RA] = STOP;
        ASSERT_TRUE(cpu_dispatch(&m.ctx, pc, STOP));
    }
};

TEST_F(ExecTracking, DispatchMarksTheEntryAndItsSegment) {
    struct Case {
        u32 pc;
        u32 segment;
    };
    // Each case has its own page, so a bit left by an earlier case cannot satisfy a later one.
    const Case cases[] = {{0xA0150000, EXEC_SEGMENT_KSEG1}, {0x80151000, EXEC_SEGMENT_KSEG0}, {0x00152000, EXEC_SEGMENT_KUSEG}};
    for (const Case& c : cases) {
        const u32 o = c.pc & 0x1FFFFF;
        m.poke(0x80000000 | o, {NOP, JR_RA, NOP});
        enter(c.pc);
        EXPECT_TRUE(bit(dispatch_entry_bitmap, o)) << std::hex << c.pc;
        for (u32 s = 0; s < 3; ++s) EXPECT_EQ(bit(segment_map(s), o), s == c.segment) << std::hex << c.pc << " segment " << s;
        EXPECT_FALSE(bit(dispatch_entry_bitmap, o + 4)) << "the words after the entry only ran";
        // The third word is the delay slot of jr ra, which runs before the jump takes effect.
        EXPECT_TRUE(executed(o) && executed(o + 4) && executed(o + 8));
        EXPECT_TRUE(interp_page_executed(o >> 12));
    }
}

TEST_F(ExecTracking, AStoreIntoAnExecutedPageClearsItsBitsInAllFiveMaps) {
    m.poke(0x80150000, {NOP, JR_RA, NOP});
    m.poke(0x80151000, {NOP, JR_RA, NOP});
    // Entering the same code through three segments sets the bit of 0x150000 in each segment map,
    // so the clearing below has something to clear in all of them.
    enter(0xA0150000);
    enter(0x80150000);
    enter(0x00150000);
    enter(0x80151000);

    // The store hits the executed page but none of its code words, which end at 0x15000B: what is
    // forgotten goes by page, not by word.
    mem_write32(0x80150800, 1);
    EXPECT_TRUE(executed(0x150000)) << "without the capture's port nothing is cleared";

    start();
    native_tier_install_port();
    mem_write32(0x80150800, 2);
    for (u32 o = 0x150000; o < 0x150010; o += 4) {
        EXPECT_FALSE(executed(o));
        EXPECT_FALSE(bit(dispatch_entry_bitmap, o));
        for (u32 s = 0; s < 3; ++s) EXPECT_FALSE(bit(segment_map(s), o)) << s;
    }
    EXPECT_FALSE(interp_page_executed(0x150));
    EXPECT_TRUE(executed(0x151000) && bit(dispatch_entry_bitmap, 0x151000)) << "the next page keeps its bits";
    EXPECT_TRUE(interp_page_executed(0x151));

    // A reset forgets every page.
    m.reset("capture");
    EXPECT_FALSE(executed(0x151000));
    EXPECT_FALSE(interp_page_executed(0x151));
}

}  // namespace
