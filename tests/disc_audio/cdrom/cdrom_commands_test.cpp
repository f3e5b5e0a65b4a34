// The drive's commands as data: a state, a command with its parameters, the
// first response and the interrupt that follows it (second response or the
// first data sector) with the cycles from the command to its signal.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/abi/cpu_context.h"
#include "disc_audio/cdrom/cdrom.h"
#include "tests/disc_audio/cdrom/cdrom_harness.h"
#include "tests/support/test_paths.h"

namespace {

// Each row of the table picks one of these discs, brings the drive to a state through its prep
// function and sends one command, whose answer and timing are then compared with the row. The
// tests after the table cover what a single row cannot show: effects that a later command reveals,
// a response cancelled by another command, and a delay that depends on the head position.
enum Disc { NO_DISC, DATA_DISC, TWO_TRACKS };

constexpr u64 SIGNAL = 5000;   // response to guest interrupt
constexpr u64 NONE = 0;

// The guest acknowledges the first response as soon as it is signalled
// (5,000 cycles after the command), so a second response due earlier
// fires at that acknowledge.
u64 second_at(u64 delay) { return std::max(delay, SIGNAL) + SIGNAL; }

void prep_none(CdHarness&) {}
void prep_motor_off(CdHarness& h) {
    // Both steps are needed: Stop's first response still reports 0x02, and the bit goes with the
    // second.
    h.first(0x08);
    h.next();   // Stop's second response clears the motor bit
}
// Mode, file and channel get different values, so that the Getparam row shows each in its own
// place: 0x80, 0x01, 0x02.
void prep_mode_filter(CdHarness& h) {
    h.first(0x0E, {0x80});
    h.first(0x0D, {0x01, 0x02});
}
void prep_setloc_near(CdHarness& h) {
    h.setloc(100);
    h.setloc(105);   // 5 sectors from the previous target: a short seek
}
// LBA 0 stands at 00:02:00, so LBA 100 is 100 + 150 = 250 sectors from the start.
void prep_setloc_far(CdHarness& h) { h.setloc(100); }   // 250 sectors from 00:00:00
void prep_setloc_data(CdHarness& h) { h.setloc(5); }
void prep_head_at_0(CdHarness& h) {
    h.setloc(0);
    h.first(0x15);
    h.next();   // SeekL's second response: the head stands at LBA 0
}
// The swap raises an interrupt of its own; left unread, it would be taken for the answer to the
// row's command.
void prep_lid_open(CdHarness& h) {
    cdrom_swap_disc();
    h.next();   // the lid notice
}

struct Row {
    const char* what;
    Disc disc;
    void (*prep)(CdHarness&);
    u8 cmd;
    Bytes params;
    u8 first_int;
    // Starts with the status byte. Where first_int is 5 its low bit is set and an error code may
    // follow: MotorOn with the motor running turns 0x02 into {0x03, 0x20}.
    Bytes first;
    u8 next_int;   // 0: nothing follows within a million cycles
    Bytes next;
    // Counted to the signal, not to the moment the response is ready. Through second_at the short
    // SeekL's 2,048 becomes 5,000 + 5,000 = 10,000 and GetID's 33,868 becomes 38,868. The read
    // rows add SIGNAL directly, which comes to the same for delays above 5,000.
    u64 next_at;   // cycles from the command to the following signal
};

// The disc is mounted afresh for each row, so rows do not depend on their order. Where next_int is
// 0, next_at is not read and NONE just fills the place.
const Row k_rows[] = {
    {"Getstat", DATA_DISC, prep_none, 0x01, {}, 3, {0x02}, 0, {}, NONE},
    {"Getstat without a disc", NO_DISC, prep_none, 0x01, {}, 3, {0x10}, 0, {}, NONE},
    {"Setloc", DATA_DISC, prep_none, 0x02, {0x00, 0x02, 0x16}, 3, {0x02}, 0, {}, NONE},
    {"Setloc with two parameters", DATA_DISC, prep_none, 0x02, {0x00, 0x02}, 3, {0x02}, 0, {}, NONE},
    {"ReadN", DATA_DISC, prep_none, 0x06, {}, 3, {0x22}, 1, {0x22}, 903168 + SIGNAL},
    {"ReadS", DATA_DISC, prep_none, 0x1B, {}, 3, {0x22}, 1, {0x22}, 903168 + SIGNAL},
    {"ReadN without a disc", NO_DISC, prep_none, 0x06, {}, 5, {0x11}, 0, {}, NONE},
    {"ReadN with the lid open", DATA_DISC, prep_lid_open, 0x06, {}, 5, {0x11}, 0, {}, NONE},
    {"MotorOn, motor running", DATA_DISC, prep_none, 0x07, {}, 5, {0x03, 0x20}, 0, {}, NONE},
    {"MotorOn, motor stopped", DATA_DISC, prep_motor_off, 0x07, {}, 3, {0x00}, 2, {0x02}, second_at(30000)},
    {"Stop", DATA_DISC, prep_none, 0x08, {}, 3, {0x02}, 2, {0x00}, second_at(30000)},
    {"Pause, idle", DATA_DISC, prep_none, 0x09, {}, 3, {0x02}, 2, {0x02}, second_at(5000)},
    {"Init", DATA_DISC, prep_none, 0x0A, {}, 3, {0x02}, 2, {0x02}, second_at(131072)},
    {"Init without a disc", NO_DISC, prep_none, 0x0A, {}, 3, {0x10}, 2, {0x10}, second_at(131072)},
    {"Mute", DATA_DISC, prep_none, 0x0B, {}, 3, {0x02}, 0, {}, NONE},
    {"Demute", DATA_DISC, prep_none, 0x0C, {}, 3, {0x02}, 0, {}, NONE},
    {"Getparam after Setmode and Setfilter", DATA_DISC, prep_mode_filter, 0x0F, {}, 3,
     {0x02, 0x80, 0x00, 0x01, 0x02}, 0, {}, NONE},
    {"GetlocL after reset: the head before the lead-in", DATA_DISC, prep_none, 0x10, {}, 3,
     {0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00}, 0, {}, NONE},
    {"GetlocL before any read", DATA_DISC, prep_head_at_0, 0x10, {}, 3,
     {0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00}, 0, {}, NONE},
    {"GetlocP at LBA 0", DATA_DISC, prep_head_at_0, 0x11, {}, 3,
     {0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00}, 0, {}, NONE},
    {"GetTN, one track", DATA_DISC, prep_none, 0x13, {}, 3, {0x02, 0x01, 0x01}, 0, {}, NONE},
    {"GetTN, two tracks", TWO_TRACKS, prep_none, 0x13, {}, 3, {0x02, 0x01, 0x02}, 0, {}, NONE},
    {"GetTN without a disc", NO_DISC, prep_none, 0x13, {}, 3, {0x10, 0x01, 0x01}, 0, {}, NONE},
    // Two tracks: 300 data sectors, 150 audio: track 2 at 00:06, lead-out 00:08.
    {"GetTD 0xAA: lead-out", TWO_TRACKS, prep_none, 0x14, {0xAA}, 3, {0x02, 0x00, 0x08}, 0, {}, NONE},
    {"GetTD 0: lead-out", TWO_TRACKS, prep_none, 0x14, {0x00}, 3, {0x02, 0x00, 0x08}, 0, {}, NONE},
    {"GetTD without a parameter", TWO_TRACKS, prep_none, 0x14, {}, 3, {0x02, 0x00, 0x08}, 0, {}, NONE},
    {"GetTD track 2", TWO_TRACKS, prep_none, 0x14, {0x02}, 3, {0x02, 0x00, 0x06}, 0, {}, NONE},
    {"GetTD unknown track", TWO_TRACKS, prep_none, 0x14, {0x05}, 3, {0x02, 0x00, 0x02}, 0, {}, NONE},
    {"GetTD without a disc", NO_DISC, prep_none, 0x14, {0x01}, 5, {0x11, 0x80}, 0, {}, NONE},
    {"SeekL, short", DATA_DISC, prep_setloc_near, 0x15, {}, 3, {0x42}, 2, {0x22}, second_at(2048)},
    {"SeekP, long", DATA_DISC, prep_setloc_far, 0x16, {}, 3, {0x42}, 2, {0x22}, second_at(1806336)},
    {"SeekL without a disc", NO_DISC, prep_none, 0x15, {}, 5, {0x15}, 0, {}, NONE},
    {"Test 0x20", DATA_DISC, prep_none, 0x19, {0x20}, 3, {0x94, 0x09, 0x19, 0xC0}, 0, {}, NONE},
    {"Test, other sub-function", DATA_DISC, prep_none, 0x19, {0x04}, 3, {0x02}, 0, {}, NONE},
    {"GetID", DATA_DISC, prep_none, 0x1A, {}, 3, {0x02}, 2, {0x02, 0x00, 0x20, 0x00, 'S', 'C', 'E', 'A'},
     second_at(33868)},
    {"GetID without a disc", NO_DISC, prep_none, 0x1A, {}, 3, {0x10}, 5, {0x18, 0x80}, second_at(33868)},
    {"GetID with the lid open", DATA_DISC, prep_lid_open, 0x1A, {}, 3, {0x11}, 5, {0x19, 0x80}, second_at(33868)},
    {"ReadTOC", DATA_DISC, prep_none, 0x1E, {}, 3, {0x02}, 2, {0x02}, second_at(30000000)},
    {"Play a missing track", TWO_TRACKS, prep_none, 0x03, {0x99}, 5, {0x03, 0x10}, 0, {}, NONE},
    {"Play the data track", TWO_TRACKS, prep_none, 0x03, {0x01}, 5, {0x03, 0x10}, 0, {}, NONE},
    {"Play track 2", TWO_TRACKS, prep_none, 0x03, {0x02}, 3, {0x82}, 0, {}, NONE},
    {"Play from a target in the data track", TWO_TRACKS, prep_setloc_data, 0x03, {}, 3, {0x82}, 0, {}, NONE},
    {"Play without a disc", NO_DISC, prep_none, 0x03, {0x02}, 5, {0x11}, 0, {}, NONE},
    {"Command 0x1C", DATA_DISC, prep_none, 0x1C, {}, 5, {0x03}, 0, {}, NONE},
    {"Command 0x00", DATA_DISC, prep_none, 0x00, {}, 5, {0x03}, 0, {}, NONE},
    {"Command 0x50", DATA_DISC, prep_none, 0x50, {}, 5, {0x03}, 0, {}, NONE},
};

class CdromCommands : public ::testing::Test {
protected:
    CdHarness h;
    std::string data_disc, two_tracks;
    void SetUp() override {
        const std::string dir = test_temp_dir("cdrom_commands");
        data_disc = cd_write_data_disc(dir, "data", 40, 0);
        // The GetTD rows depend on these lengths: track 2 starts at (300 + 150) / 75 = 6 seconds
        // and the lead-out is at (450 + 150) / 75 = 8.
        two_tracks = cd_write_two_track_disc(dir, 300, 150);
    }
    void mount(Disc d) {
        h.reset(d == NO_DISC ? nullptr : d == DATA_DISC ? data_disc.c_str() : two_tracks.c_str());
    }
};

TEST_F(CdromCommands, ResponsesFollowTheTable) {
    for (const Row& r : k_rows) {
        SCOPED_TRACE(r.what);
        mount(r.disc);
        r.prep(h);
        // Taken after the preparation, whose commands use up cycles of their own.
        const u64 t0 = cycle_counter;
        const CdInterrupt first = h.first(r.cmd, r.params);
        EXPECT_EQ(first.number, r.first_int);
        EXPECT_EQ(first.response, r.first);
        EXPECT_EQ(first.cycle - t0, SIGNAL);
        if (r.next_int == 0) {
            // A million cycles outlast the 908,168 to a first data sector, so a read started by
            // mistake would show.
            EXPECT_FALSE(h.wait_signal(1000000)) << "an interrupt followed";
            continue;
        }
        // The extra 100,000 cycles let a late interrupt still arrive, so that a failure shows its
        // real cycle.
        const CdInterrupt next = h.next(r.next_at + 100000);
        EXPECT_EQ(next.number, r.next_int);
        EXPECT_EQ(next.response, r.next);
        EXPECT_EQ(next.cycle - t0, r.next_at);
    }
}

TEST_F(CdromCommands, SetlocNeedsThreeParameters) {
    mount(DATA_DISC);
    EXPECT_EQ(cdrom_get_setloc_lba(), -1);
    h.first(0x02, {0x00, 0x02, 0x16});
    // 00:02:16 is 2 * 75 + 16 = 166 sectors, less the 150 before LBA 0.
    EXPECT_EQ(cdrom_get_setloc_lba(), 16);
    h.first(0x02, {0x00, 0x03});
    EXPECT_EQ(cdrom_get_setloc_lba(), 16) << "two parameters leave the target";
    h.first(0x02, {0x01, 0x00, 0x00, 0x77});   // a fourth parameter is ignored
    EXPECT_EQ(cdrom_get_setloc_lba(), 4500 - 150);
}

TEST_F(CdromCommands, MotorOnTwice) {
    mount(DATA_DISC);
    prep_motor_off(h);
    EXPECT_EQ(h.first(0x07).number, 3);
    // This response has to be awaited: a new command would cancel it, and it is the first to show
    // the motor bit again.
    EXPECT_EQ(h.next().response, Bytes{0x02});
    const CdInterrupt again = h.first(0x07);
    EXPECT_EQ(again.number, 5);
    EXPECT_EQ(again.response, (Bytes{0x03, 0x20}));
}

TEST_F(CdromCommands, ANewCommandCancelsThePendingSecondResponse) {
    mount(DATA_DISC);
    h.first(0x1A);          // GetID: second response due 33,868 cycles later
    h.first(0x01);          // Getstat before it fires
    // 100,000 cycles go well past GetID's due time, so silence means that its response is gone,
    // not late.
    EXPECT_FALSE(h.wait_signal(100000));
}

TEST_F(CdromCommands, PlayStartsOnlyOnAnAudioTrack) {
    mount(TWO_TRACKS);
    h.first(0x03, {0x02});
    // Less than one sector's time has passed since Play, so the position is still the track's
    // first: 00:00:00 relative and 00:06:00 absolute.
    EXPECT_EQ(h.first(0x11).response, (Bytes{0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00}))
        << "GetlocP reports track 2 at its start";
    mount(TWO_TRACKS);
    prep_setloc_data(h);
    // Play answers with INT3 and 0x82 here too, as the table shows, so its response cannot tell
    // whether a track plays; the position is asked for instead.
    h.first(0x03);
    EXPECT_EQ(h.first(0x11).response[0], 0x01) << "nothing plays from a data track";
}

TEST_F(CdromCommands, GetlocLReportsTheLastSectorsHeader) {
    mount(DATA_DISC);
    h.setloc(7);
    h.first(0x06);
    EXPECT_EQ(h.next().number, 1);
    // Keeps the next sector from replacing the header of sector 7. Pause's own second response is
    // still pending and is cancelled by GetlocL.
    h.first(0x09);   // Pause
    // The header comes first, 00:02:07 in mode 2 for LBA 7, then the four subheader bytes.
    EXPECT_EQ(h.first(0x10).response, (Bytes{0x00, 0x02, 0x07, 0x02, 0x00, 0x00, 0x08, 0x00}));
}

TEST_F(CdromCommands, PauseWhileReadingWaitsForTheHeadPosition) {
    mount(DATA_DISC);
    h.setloc(0);
    h.first(0x06);
    h.next();   // sector 0 delivered; the head stands at LBA 1
    const u64 t0 = cycle_counter;
    EXPECT_EQ(h.first(0x09).response, Bytes{0x02}) << "Pause clears the reading bit";
    const CdInterrupt second = h.next(5000000);
    EXPECT_EQ(second.number, 2);
    // The head's LBA is 1 and the division is an integer one: 42596 / 4500 gives 9, and (9 +
    // 1,124,584) * 2 = 2,249,186. That is far beyond the acknowledge, so SIGNAL is added just
    // once, for 2,254,186 in all.
    EXPECT_EQ(second.cycle - t0, (1 * 42596 / 4500 + 1124584) * 2 + SIGNAL) << "single speed doubles the delay";
}

}  // namespace
