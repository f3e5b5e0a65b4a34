// Loading-speed controls: warm routes (arm, follow, drop, the table's
// limits) and their read rate, the divisor committed at the boot point,
// the post-load boost, and the loading queries with their 30-frame window.
#include <gtest/gtest.h>

#include "core/abi/cpu_context.h"
#include "core/bus/memory.h"
#include "core/dispatch/boot_point.h"
#include "disc_audio/cdrom/cdrom.h"
#include "disc_audio/cdrom/cdrom_state.h"
#include "disc_audio/spu/spu.h"
#include "tests/disc_audio/cdrom/cdrom_harness.h"
#include "tests/disc_audio/cdrom/xa_reference.h"
#include "tests/support/test_paths.h"

namespace {

// Cycles from an interrupt becoming pending in the drive to its signal on the interrupt line.
constexpr u64 SIGNAL = 5000;

// The boot point lives outside the drive, so h.reset does not clear it. TearDown sets it back to 0
// to keep one test's boot point from reaching the next.
class CdromSpeed : public ::testing::Test {
protected:
    CdHarness h;
    std::string disc;
    void SetUp() override {
        mem_reset_with_blank_bios();
        disc = cd_write_data_disc(test_temp_dir("cdrom_speed"), "data", 600, 0);
        h.reset(disc.c_str());
    }
    void TearDown() override { cpu_set_boot_point(0); }
    // The first delay a ReadN at `lba` arms.
    i32 first_delay(i32 lba) {
        h.setloc(lba);
        h.command(0x06);
        // The snapshot has to be taken before h.next, because running the clock counts the delay
        // down.
        CdromStatusSnapshot s;
        cdrom_snapshot_state(&s);
        h.next();
        // Pause ends the read, so no sector interrupts are left to disturb the caller's next
        // measurement. Both of its responses are taken for the same reason. The Setloc made here
        // also moves the warm-route state, which the route test relies on.
        h.first(0x09);   // Pause
        h.next();
        return s.read_delay;
    }
};

TEST_F(CdromSpeed, RoutesArmFollowAndDrop) {
    const i32 lbas[] = {200, 300};
    // Arm LBA 100, two targets in order, rate 64.
    cdrom_add_warm_route(100, lbas, 2, 64);
    // The route state expected after a Setloc to target. next_entry is the list position that the
    // following Setloc has to match.
    struct Step {
        i32 target;
        u8 armed, active;
        i32 next_entry;
    };
    // The rows form one continuous run, each starting from the state the row before it left, so
    // they cannot be reordered or removed alone.
    const Step steps[] = {
        {200, 0, 0, 0},   // not armed: the route does not start
        {100, 1, 0, 0},   // the arm LBA
        {200, 0, 1, 1},   // the route's first target
        {200, 0, 1, 1},   // a repeat changes nothing
        {300, 0, 1, 2},   // the next target
        {400, 0, 0, 0},   // off the list: dropped
        {100, 1, 0, 0},
        {250, 0, 0, 0},   // armed, but no route starts here: disarmed
        {100, 1, 0, 0},
        {200, 0, 1, 1},
        {100, 1, 0, 0},   // the arm LBA re-arms even a followed route
    };
    for (const Step& s : steps) {
        SCOPED_TRACE("Setloc " + std::to_string(s.target));
        h.setloc(s.target);
        EXPECT_EQ(g_cdrom.route_armed, s.armed);
        EXPECT_EQ(g_cdrom.route_active, s.active);
        EXPECT_EQ(g_cdrom.next_entry, s.next_entry);
    }
    // The last row left the route armed, so this Setloc starts it. The Setloc to 300 inside
    // first_delay then follows it, giving a delay of 564480 / 64 = 8820 cycles instead of 903168.
    h.setloc(200);
    EXPECT_EQ(first_delay(300), 564480 / 64) << "a followed route reads at its own rate";
    EXPECT_EQ(g_cdrom.route_active, 1);
    EXPECT_EQ(first_delay(400), 903168) << "dropped: real speed again";
}

TEST_F(CdromSpeed, TheRouteTableKeepsItsLimits) {
    const i32 one[] = {10};
    // One LBA more than a route can hold. The same list cut to 64 is accepted further down.
    std::vector<i32> long_list(65, 7);
    cdrom_add_warm_route(1, long_list.data(), 65, 32);   // 65 LBAs
    cdrom_add_warm_route(-1, one, 1, 32);                 // no arm LBA
    cdrom_add_warm_route(1, nullptr, 1, 32);              // no list
    cdrom_add_warm_route(1, one, 0, 32);                  // empty
    // A refused route must leave both the count and the configured flag alone.
    EXPECT_EQ(g_cdrom.route_count, 0);
    EXPECT_EQ(g_cdrom.routes_configured, 0);
    cdrom_add_warm_route(1, long_list.data(), 64, 0);
    EXPECT_EQ(g_cdrom.routes[0].rate, 1) << "rates clamp to 1..4096";
    // Fills slots 1 to 15 with arm LBAs 1001 to 1015; rate 5000 is clamped down just as 0 was
    // clamped up.
    for (i32 i = 1; i < 16; ++i) cdrom_add_warm_route(1000 + i, one, 1, 5000);
    EXPECT_EQ(g_cdrom.routes[15].rate, 4096);
    cdrom_add_warm_route(5000, one, 1, 32);               // a 17th
    EXPECT_EQ(g_cdrom.route_count, 16);
    // The count alone would not show whether the extra route had overwritten another, so the arm
    // LBAs of the 17th and the 16th are both tried.
    h.setloc(5000);
    EXPECT_EQ(g_cdrom.route_armed, 0) << "the 17th route was never added";
    h.setloc(1015);
    EXPECT_EQ(g_cdrom.route_armed, 1);
    h.reset(disc.c_str());
    EXPECT_EQ(g_cdrom.route_count, 0) << "a drive reset empties the table";
}

TEST_F(CdromSpeed, TheDivisorCommitsAtTheBootPoint) {
    static CpuContext ctx;
    // This only stores the divisor. It takes effect when cpu_check_boot_point is given the address
    // set as the boot point.
    cdrom_set_speed_divisor(4);
    cpu_set_boot_point(0x80010000);
    EXPECT_EQ(first_delay(16), 903168) << "the BIOS boot reads at real speed";
    cpu_check_boot_point(&ctx, 0x80020000);
    EXPECT_EQ(first_delay(16), 903168) << "not at the boot point yet";
    cpu_check_boot_point(&ctx, 0x80010000);
    EXPECT_TRUE(cpu_boot_point_reached());
    // 903168 / 4 = 225792 cycles.
    EXPECT_EQ(first_delay(16), 903168 / 4);
    h.reset(disc.c_str());
    // Setting the divisor again does not commit it, even though the boot point has already been
    // reached.
    cdrom_set_speed_divisor(4);
    EXPECT_EQ(first_delay(16), 903168) << "a drive reset goes back to real speed";
}

TEST_F(CdromSpeed, TheBoostCapsPendingDelaysForOneHundredEightyFrames) {
    ASSERT_EQ(h.first(0x1E).number, 3);   // ReadTOC: INT2 30,000,000 cycles on
    h.run(1000);
    const u64 armed = cycle_counter;
    // Arming caps the delays at once, without waiting for a frame tick: about 29,999,000 remaining
    // cycles become 4096.
    cdrom_arm_post_load_boost();
    EXPECT_EQ(cdrom_post_load_boost_frames(), 180);
    EXPECT_TRUE(cdrom_post_load_boost_busy());
    const CdInterrupt toc = h.next();
    EXPECT_EQ(toc.number, 2);
    // The cap shortens the wait for the response only. The signal delay that starts afterwards
    // runs in full: 4096 + 5000 = 9096 cycles after arming.
    EXPECT_EQ(toc.cycle, armed + 4096 + SIGNAL);
    // Busy needs both boost frames left and a delay still pending. Here frames remain but nothing
    // is pending.
    EXPECT_FALSE(cdrom_post_load_boost_busy()) << "nothing left to wait for";

    // Each frame tick caps again: a read armed during the boost.
    h.setloc(16);
    // No cycles run between the command and the tick, so both delays are still whole: 903168 for
    // the read and 5000 for the signal.
    h.command(0x06);
    cdrom_post_load_boost_tick();
    CdromStatusSnapshot s;
    cdrom_snapshot_state(&s);
    EXPECT_EQ(s.read_delay, 4096);
    EXPECT_EQ(s.cycles_to_signal, 4096) << "the INT3 of ReadN is pulled in too";
    EXPECT_TRUE(cdrom_post_load_boost_busy());
    EXPECT_EQ(cdrom_post_load_boost_frames(), 179);
    // More ticks than the 179 frames left, so the counter has to stop at 0. The read is still
    // pending, as no cycles have run, yet busy goes false because the boost is over.
    for (int i = 0; i < 200; ++i) cdrom_post_load_boost_tick();
    EXPECT_EQ(cdrom_post_load_boost_frames(), 0);
    EXPECT_FALSE(cdrom_post_load_boost_busy());
}

TEST_F(CdromSpeed, LoadingQueriesFollowReadsAndXaStreams) {
    EXPECT_FALSE(cdrom_is_loading_data()) << "nothing delivered yet";
    h.setloc(16);
    h.first(0x06);
    EXPECT_TRUE(cdrom_is_loading_data());
    EXPECT_TRUE(cdrom_is_reading_data());
    EXPECT_FALSE(cdrom_is_streaming_or_busy()) << "a plain data read";
    // Takes the first sector's interrupt. That delivery starts the 30-frame window checked below.
    h.next();
    h.first(0x09);
    h.next();
    EXPECT_FALSE(cdrom_is_reading_data());
    EXPECT_TRUE(cdrom_is_loading_data()) << "data came in this frame";
    for (int frame = 1; frame <= 30; ++frame) {
        // Advances the host frame count without running the drive, so only the age of the last
        // sector changes.
        clock_count_host_frame();
        EXPECT_TRUE(cdrom_is_loading_data()) << "frame " << frame << " after the last sector";
    }
    clock_count_host_frame();
    EXPECT_FALSE(cdrom_is_loading_data()) << "31 frames on";

    // Setmode with 0x40 switches XA on, which makes the ReadN that follows count as streaming
    // before any XA sector has been decoded.
    h.first(0x0E, {0x40});
    h.setloc(16);
    h.first(0x06);
    EXPECT_TRUE(cdrom_is_streaming_or_busy()) << "a read in XA mode";
    const Bytes xa = xa_build_sector(3, 1, 1, 0x64, 0x01, 1);
    // The sector goes straight to the decoder. From then on the XA stream takes precedence: the
    // ReadN is still active, but neither loading query reports it.
    cdrom_decode_xa_sector(xa.data(), 1, 1, 0x01);
    EXPECT_TRUE(cdrom_is_streaming_xa());
    EXPECT_FALSE(cdrom_is_loading_data()) << "an XA stream is not a load";
    EXPECT_FALSE(cdrom_is_reading_data());
}

}  // namespace
