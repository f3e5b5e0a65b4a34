// Reset, mount, the lid cycle of a reinsert and the region GetID reports.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/abi/cpu_context.h"
#include "core/time/irq.h"
#include "disc_audio/cdrom/cdrom.h"
#include "disc_audio/disc/disc_inspect.h"
#include "tests/disc_audio/cdrom/cdrom_harness.h"
#include "tests/support/test_paths.h"

namespace {

// Cycles from the drive having an interrupt to raise until the guest's line goes up.
constexpr u64 SIGNAL = 5000;
// Two seconds of the 33868800 Hz CPU clock, the time the lid stays open.
constexpr u64 TWO_SECONDS = 67737600;

// Sectors of disc a are tagged 0 to 31 and those of disc b 100 to 131, so the first word of a
// sector tells which disc it came from.
class CdromLid : public ::testing::Test {
protected:
    CdHarness h;
    std::string dir, disc_a, disc_b;
    void SetUp() override {
        dir = test_temp_dir("cdrom_lid");
        disc_a = cd_write_data_disc(dir, "a", 32, 0);
        disc_b = cd_write_data_disc(dir, "b", 32, 100);
        h.reset(disc_a.c_str());
    }
    // Reads one sector and returns its tag. It ends with a Pause and takes both responses, so the
    // drive is idle with nothing pending and the helper can be called again straight away.
    u32 first_word_at(i32 lba) {
        h.setloc(lba);
        EXPECT_EQ(h.first(0x06).number, 3);
        EXPECT_EQ(h.next().number, 1);
        h.write(3, 0, 0x80);
        u32 w = 0;
        for (int i = 0; i < 4; ++i) w |= (u32)h.read(2, 0) << (8 * i);
        h.write(3, 0, 0x00);
        h.first(0x09);
        h.next(5000000);
        return w;
    }
};

TEST_F(CdromLid, ReinsertOpensReportsAndClosesTwoSecondsLater) {
    h.setloc(4);
    h.first(0x06);                            // reading when the lid opens
    const u64 opened = cycle_counter;
    cdrom_swap_disc();
    EXPECT_FALSE(cdrom_has_disc());
    const CdInterrupt notice = h.next();
    EXPECT_EQ(notice.number, 5);
    EXPECT_EQ(notice.response, (Bytes{0x11, 0x08}));
    EXPECT_EQ(notice.cycle - opened, SIGNAL);
    EXPECT_EQ(h.first(0x01).response, Bytes{0x11}) << "Getstat while open";
    EXPECT_EQ(h.first(0x06).response, Bytes{0x11}) << "ReadN fails as without a disc";
    // The limit takes off the three interrupts already waited for and 1000 cycles more, so this
    // wait ends just before the lid closes. The run after it goes well past the close.
    EXPECT_FALSE(h.wait_signal(TWO_SECONDS - 3 * SIGNAL - 1000)) << "the read stopped; closing raises nothing";
    h.run(TWO_SECONDS);
    EXPECT_TRUE(cdrom_has_disc());
    // run never clears the line, so an interrupt raised at any moment of it would still be visible
    // to this one-cycle wait.
    EXPECT_FALSE(h.wait_signal(1)) << "no interrupt at the close";
    // 0x12 is the shell-open bit 0x10 with the motor bit 0x02. Getstat clears the former once the
    // lid is shut, hence 0x02 the second time.
    EXPECT_EQ(h.first(0x01).response, Bytes{0x12}) << "shell open reported once";
    EXPECT_EQ(h.first(0x01).response, Bytes{0x02});
    EXPECT_EQ(first_word_at(5), 5u) << "the same disc reads again";
}

TEST_F(CdromLid, TheLidNoticeWaitsForThePendingInterrupt) {
    h.command(0x01);                          // INT3 not yet acknowledged
    h.run(SIGNAL);
    cdrom_swap_disc();
    EXPECT_EQ(h.response(), Bytes{0x02}) << "Getstat's answer is untouched";
    // Only the CPU's bit is cleared here, while the drive still holds INT3. Otherwise the wait
    // below would return at once for the old interrupt and prove nothing about the lid notice.
    irq_stat &= ~(1u << IRQ_CDROM);
    EXPECT_FALSE(h.wait_signal(100000)) << "nothing new while INT3 waits";
    const u64 acked = cycle_counter;
    h.ack();
    const CdInterrupt notice = h.next();
    EXPECT_EQ(notice.number, 5);
    EXPECT_EQ(notice.response, (Bytes{0x11, 0x08}));
    EXPECT_EQ(notice.cycle - acked, SIGNAL);
}

TEST_F(CdromLid, CloseLidNowEndsTheCycleAtOnce) {
    cdrom_swap_disc();
    // Takes the lid's INT5 first, so the Getstat below gets its own answer.
    h.next();
    cdrom_close_lid_now();
    EXPECT_TRUE(cdrom_has_disc());
    EXPECT_EQ(h.first(0x01).response, Bytes{0x13}) << "the lid-open status stays until a command replaces it";
}

TEST_F(CdromLid, MountingReplacesTheDiscAndResetsTheDrive) {
    EXPECT_EQ(first_word_at(3), 3u);
    // Sets a mode other than 0 beforehand, so the Getparam check after the mount can tell a reset
    // from a mode that was never changed.
    h.first(0x0E, {0x80});
    cdrom_mount_disc(disc_b.c_str());
    EXPECT_TRUE(cdrom_has_disc());
    EXPECT_EQ(cdrom_get_last_lba(), -1);
    EXPECT_EQ(cdrom_get_setloc_lba(), -1);
    EXPECT_EQ(h.first(0x0F).response, (Bytes{0x02, 0x00, 0x00, 0x00, 0x00})) << "mode back to 0";
    EXPECT_EQ(first_word_at(3), 103u) << "the new disc";
    // Null and a bad path differ: null resets the drive around the image it has, whereas a path
    // that can't be opened leaves it empty.
    cdrom_mount_disc(nullptr);
    EXPECT_EQ(first_word_at(3), 103u) << "a reset without a path keeps the image";
}

TEST_F(CdromLid, AnImageThatCannotBeOpenedLeavesNoDisc) {
    cdrom_mount_disc((dir + "/missing.cue").c_str());
    EXPECT_FALSE(cdrom_has_disc());
    EXPECT_EQ(h.first(0x01).response, Bytes{0x10});
    const CdInterrupt r = h.first(0x06);
    EXPECT_EQ(r.number, 5);
    EXPECT_EQ(r.response, Bytes{0x11});
}

TEST_F(CdromLid, GetIdReportsTheRegionOfTheDisc) {
    // The start-up sequence maps the launch-time inspection's region to
    // the drive's region word; the drive keeps it across resets.
    const std::map<std::string, std::string> word = {{"PAL", "SCEE"}, {"NTSC-J", "SCEI"}, {"NTSC-U", "SCEA"}};
    // One serial for each region, so all three map entries are used. Each goes through the real
    // inspection of a small ISO and not straight into cdrom_set_region.
    for (const char* serial : {"SLES_012.34", "SLPS_012.34", "SCUS_012.34"}) {
        SCOPED_TRACE(serial);
        const std::string iso = dir + "/" + serial + ".iso";
        write_bytes(iso, fixture_iso(std::string("BOOT = cdrom:\\") + serial + ";1\r\n").image);
        DiscInspection ins;
        disc_inspect_image(&ins, iso, "", 0, false, false, nullptr);
        // Must be fatal, since at() below throws for a region missing from the map.
        ASSERT_EQ(word.count(ins.region), 1u) << ins.region;
        const std::string region = word.at(ins.region);
        cdrom_set_region(region.c_str());
        cdrom_mount_disc(iso.c_str());
        h.first(0x1A);
        // first took GetID's INT3, so this is its second response: four bytes of status and flags,
        // then the four region letters.
        const Bytes got = h.next().response;
        ASSERT_EQ(got.size(), 8u);
        EXPECT_EQ(std::string(got.begin() + 4, got.end()), region);
    }
    // No mount follows, so the new word has to take effect at the next GetID. Two letters still
    // fill the four-byte field, leaving the response at 8 bytes.
    cdrom_set_region("EU");   // a short word is padded
    h.first(0x1A);
    const Bytes got = h.next().response;
    EXPECT_EQ(std::string(got.begin() + 4, got.end()), "EU  ");
}

}  // namespace
