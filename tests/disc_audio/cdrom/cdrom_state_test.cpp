// State chunk 11: save, load into a reset drive and save again gives the
// same bytes, and the guest then sees the same interrupts (and the same CD
// audio) as the drive that went on; at rest, mid-read and mid-play. A
// chunk of another size or with any field out of range is refused whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "core/abi/cpu_context.h"
#include "core/bus/memory.h"
#include "core/time/irq.h"
#include "platform/le_bytes.h"
#include "disc_audio/cdrom/cdrom.h"
#include "disc_audio/cdrom/cdrom_state.h"
#include "disc_audio/spu/spu.h"
#include "tests/disc_audio/cdrom/cdrom_harness.h"
#include "tests/disc_audio/cdrom/xa_reference.h"
#include "tests/support/test_paths.h"

namespace {

constexpr u32 LINE2 = 1u << IRQ_CDROM;
// Cycles per sector at single speed, 75 sectors a second: 33868800 / 75. Reads without the
// double-speed mode and audio play both keep this pace.
constexpr u64 PERIOD = 451584;

// The whole drive state as bytes. Besides feeding the loads, it serves to compare the drive before
// and after an operation.
Bytes save() {
    Bytes b(cdrom_state_size());
    cdrom_save_state(b.data());
    return b;
}

// What the guest saw from some moment on: interrupts with their cycles
// counted from that moment, and the CD audio pushed since.
struct Seen {
    std::vector<CdInterrupt> interrupts;
    std::vector<u32> audio;
};

// The second track holds audio, so a test can play as well as read. The SPU is reset along with
// the drive because the CD audio compared here passes through its ring.
class CdromState11 : public ::testing::Test {
protected:
    CdHarness h;
    std::string disc;
    void SetUp() override {
        mem_reset_with_blank_bios();
        const std::string dir = test_temp_dir("cdrom_state");
        disc = cd_write_two_track_disc(dir, 40, 60);   // data 0..39, audio 40..99
        h.reset(disc.c_str());
        spu_reset();
    }
    Seen watch(u64 cycles) {
        // Interrupt cycles are made relative to this moment, since the two runs being compared
        // need not start at the same cycle_counter value.
        const u64 from = cycle_counter;
        // Frames pushed before this call would otherwise be counted in s.audio.
        cdaudio_reset_ring();
        Seen s;
        s.interrupts = h.collect(cycles);
        for (CdInterrupt& i : s.interrupts) i.cycle -= from;
        s.audio = cdaudio_ring_frames();
        return s;
    }
    // Saves here, lets the drive go on for `cycles`, then loads the save
    // into a reset drive (the line-2 state restored as the interrupt
    // controller's own chunk would) and lets it go on as long.
    Seen expect_same_after_load(u64 cycles) {
        const Bytes chunk = save();
        // The drive's chunk does not hold the interrupt line. If it was already up at the save, it
        // has to be put back by hand, or the loaded drive would sit with a signalled interrupt
        // that the guest never sees.
        const u32 line = irq_stat & LINE2;
        const Seen went_on = watch(cycles);
        h.reset(disc.c_str());
        EXPECT_TRUE(cdrom_load_state(chunk.data(), (u32)chunk.size()));
        // Compared before any cycles run, as running would change the state.
        EXPECT_EQ(save(), chunk) << "save, load, save: the same bytes";
        irq_stat |= line;
        const Seen loaded = watch(cycles);
        EXPECT_EQ(loaded.interrupts.size(), went_on.interrupts.size());
        // The shorter length keeps the indexing in range when the counts differ; that mismatch has
        // already been reported above.
        for (size_t i = 0; i < std::min(loaded.interrupts.size(), went_on.interrupts.size()); ++i) {
            SCOPED_TRACE("interrupt " + std::to_string(i));
            EXPECT_EQ(loaded.interrupts[i].cycle, went_on.interrupts[i].cycle);
            EXPECT_EQ(loaded.interrupts[i].number, went_on.interrupts[i].number);
            EXPECT_EQ(loaded.interrupts[i].response, went_on.interrupts[i].response);
        }
        EXPECT_TRUE(loaded.audio == went_on.audio) << "the same CD audio";
        // Returns the uninterrupted run, so callers can check that it held the events they meant
        // to cover. The global drive state is that of the loaded drive at this point.
        return went_on;
    }
};

TEST_F(CdromState11, AtRestWithASecondResponseAndParametersWaiting) {
    ASSERT_EQ(h.first(0x1A).number, 3);   // GetID: its INT2 33,868 cycles on
    // Part of the second response's delay is used up, so the chunk has to carry the remaining
    // cycles rather than the full delay.
    h.run(10000);
    h.push_params({0x11, 0x22, 0x33});
    h.write(0, 0, 2);                     // index 2
    const Seen s = expect_same_after_load(200000);
    ASSERT_EQ(s.interrupts.size(), 1u);
    EXPECT_EQ(s.interrupts[0].number, 2) << "GetID's second response";
    // Read from the drive after the load, so the three parameters came back from the chunk.
    EXPECT_EQ(g_cdrom.param_count, 3);
}

TEST_F(CdromState11, MidReadWithTheDataInterruptUnanswered) {
    h.setloc(16);
    ASSERT_EQ(h.first(0x06).number, 3);
    // wait_signal leaves the interrupt unacknowledged, so the save happens with INT1 pending and
    // its line up.
    ASSERT_TRUE(h.wait_signal(2000000));   // INT1 of LBA 16, up on line 2
    h.write(3, 0, 0x80);                   // the guest has begun to take the sector
    // Ten bytes taken put the read position inside the sector, so a load that restarted the buffer
    // would be noticed.
    for (int i = 0; i < 10; ++i) h.read(2, 0);
    // Moves the save off a round cycle, partway through the delay to the next sector.
    h.run(1234);
    const Seen s = expect_same_after_load(5 * PERIOD);
    EXPECT_EQ(s.interrupts.size(), 6u) << "the pending INT1, then five sectors";
}

TEST_F(CdromState11, MidPlayWithReports) {
    // Mode 0x04 turns on the position reports, and the Play below starts at track 2, the audio
    // track.
    ASSERT_EQ(h.first(0x0E, {0x04}).number, 3);
    ASSERT_EQ(h.first(0x03, {0x02}).number, 3);
    // The extra 777 cycles place the save inside a sector, not at its edge.
    h.collect(12 * PERIOD + 777);
    const Seen s = expect_same_after_load(30 * PERIOD);
    EXPECT_GE(s.interrupts.size(), 3u) << "reports";
    // Each sector carries 588 stereo frames, so 30 sectors give 17640.
    EXPECT_EQ(s.audio.size(), 30u * 588);
}

TEST_F(CdromState11, AHeldDataInterruptAlreadyAnsweredStillArrives) {
    // At a quarter of the sector time, 112896 cycles, LBA 17 arrives soon after LBA 16. The
    // divisor is committed directly here, with no boot point. The helper's reset goes back to real
    // speed, so equal interrupt times also show that the load restores the pace.
    cdrom_set_speed_divisor(4);
    cdrom_commit_speed_divisor();
    h.setloc(16);
    ASSERT_EQ(h.first(0x06).number, 3);
    ASSERT_TRUE(h.wait_signal(2000000));   // LBA 16 unanswered ...
    while (!g_cdrom.read_held) h.run(1000);   // ... so LBA 17 is held
    // The acknowledge frees the held interrupt, but it is not delivered at once. The save falls in
    // that gap, with nothing pending and the sector still held.
    h.ack();
    const Seen s = expect_same_after_load(4 * PERIOD);
    ASSERT_FALSE(s.interrupts.empty());
    // 500 cycles from the acknowledge to delivery, then the usual 5000 to the signal.
    EXPECT_EQ(s.interrupts[0].cycle, 500u + 5000u) << "the held INT1";
}

TEST_F(CdromState11, AnOpenLidClosesTwoSecondsAfterTheLoad) {
    // The swap opens the lid, which the drive announces with an INT5.
    cdrom_swap_disc();
    const CdInterrupt notice = h.next();
    ASSERT_EQ(notice.number, 5);
    const Bytes chunk = save();
    h.reset(disc.c_str());
    // Moves the clock on between the reset and the load, so the two seconds can be measured only
    // from the load.
    h.run(5000000);
    const u64 loaded_at = cycle_counter;
    ASSERT_TRUE(cdrom_load_state(chunk.data(), (u32)chunk.size()));
    EXPECT_FALSE(cdrom_has_disc());
    // Stops one cycle short of two seconds (2 * 33868800 = 67737600). Getstat's answer is formed
    // when the command is written, so the cycles that h.first runs afterwards do not matter.
    h.run(67737600 - (cycle_counter - loaded_at) - 1);
    EXPECT_EQ(h.first(0x01).response, Bytes{0x11}) << "still open";
    h.run(67737600);
    // 0x12 is the normal 0x02 plus the shell-open bit 0x10. Reading it clears that bit, so the
    // next Getstat gives 0x02.
    EXPECT_EQ(h.first(0x01).response, Bytes{0x12}) << "closed: shell open reported once";
    EXPECT_EQ(h.first(0x01).response, Bytes{0x02});
}

TEST_F(CdromState11, TheSectorBufferFieldsAreMadeSafeAsTheyLoad) {
    h.setloc(16);
    h.first(0x06);
    ASSERT_TRUE(h.wait_signal(2000000));
    Bytes chunk = save();
    // Unlike the fields in the refusal test below, a bad position or size here does not reject the
    // chunk: the load succeeds and the buffer is put right. A bad size leaves it without data, and
    // a bad position goes back to 0.
    struct Case {
        const char* what;
        i32 pos, size;
        bool data_ready;
    };
    const Case cases[] = {
        {"as saved", 8, 2048, true},
        {"a size beyond the buffer", 0, 3000, false},
        {"a negative size", 0, -5, false},
        {"a position past the size: from the start", 4000, 2048, true},
        {"a negative position: from the start", -8, 2048, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Offsets 2405 and 2413 are the read position and size of the first sector buffer. Both
        // are written in every case, so the chunk can be reused without carrying over an earlier
        // patch.
        le_put_u32(&chunk[2405], (u32)c.pos);
        le_put_u32(&chunk[2413], (u32)c.size);
        ASSERT_TRUE(cdrom_load_state(chunk.data(), (u32)chunk.size()));
        h.write(3, 0, 0x80);
        // Status bit 0x40 shows that data can be read once the 0x80 request is made.
        EXPECT_EQ((h.read(0, 0) & 0x40) != 0, c.data_ready);
        if (c.data_ready && c.pos != 8) {
            EXPECT_EQ(g_cdrom.buffers[0].read_pos, 0);
        }
        // Drops the data request before the next case.
        h.write(3, 0, 0x00);
    }
}

// The value is 64 bits wide so that negative numbers and 0x7FFFFFFF fit alike. Writing keeps its
// low bits, so -1 becomes 0xFFFFFFFF in a 4-byte field.
struct Patch {
    u32 offset;
    u32 width;   // 1 or 4 bytes
    s64 value;
};
// Some faults need two patches, because each value is valid alone: response position 3 is in range
// until the length is 2.
struct Refusal {
    const char* what;
    std::vector<Patch> patches;
};

TEST_F(CdromState11, RefusesAnyOtherSizeOrAFieldOutOfRangeAndChangesNothing) {
    ASSERT_EQ(h.first(0x0E, {0x04}).number, 3);
    ASSERT_EQ(h.first(0x03, {0x02}).number, 3);
    h.collect(3 * PERIOD);
    const Bytes good = save();
    // The live drive must differ from the saved one. Otherwise a refused chunk that was partly
    // applied could leave the same bytes and go unnoticed, which is also why the ASSERT_NE below
    // stops the test.
    h.setloc(16);   // the live drive moves on from the saved one
    h.first(0x06);
    const Bytes live = save();
    ASSERT_NE(live, good);

    Bytes shorter(good.begin(), good.end() - 1), longer = good;
    longer.push_back(0);
    EXPECT_FALSE(cdrom_load_state(shorter.data(), (u32)shorter.size()));
    EXPECT_FALSE(cdrom_load_state(longer.data(), (u32)longer.size()));
    // The size is right here, so only the null pointer can cause the refusal.
    EXPECT_FALSE(cdrom_load_state(nullptr, (u32)good.size()));
    EXPECT_EQ(save(), live);

    // Offsets are byte positions in the chunk, so any change to its layout has to be followed
    // here. Many values sit one step past a limit: 903169 against the longest read delay of
    // 903168, 451585 against one sector of 451584, and LBA -151 against the lead-in start at -150.
    const Refusal cases[] = {
        {"index 4", {{0, 1, 4}}},
        {"interrupt enable 0x20", {{3, 1, 0x20}}},
        {"interrupt number 6", {{4, 1, 6}}},
        {"signalled flag 2", {{5, 4, 2}}},
        {"a negative signal delay", {{17, 4, -1}}},
        {"17 parameters", {{37, 4, 17}}},
        {"a negative parameter count", {{37, 4, -1}}},
        {"response position past the FIFO", {{57, 4, 17}, {61, 4, 16}}},
        {"response position past its length", {{57, 4, 3}, {61, 4, 2}}},
        {"a negative response position", {{57, 4, -1}}},
        {"response length 17", {{61, 4, 17}}},
        {"last length past the buffer", {{4761, 4, 2341}}},
        {"last LBA before the lead-in", {{4757, 4, -151}}},
        {"last LBA at the end of arithmetic", {{4757, 4, 0x7FFFFFFF}}},
        {"Setloc LBA before the lead-in", {{4795, 4, -200}}},
        {"long-seek flag 2", {{4799, 4, 2}}},
        {"reading flag 2", {{4803, 4, 2}}},
        {"a negative head minute", {{4807, 4, -1}}},
        {"a head minute past every position", {{4807, 4, 0x7FFFFFFF}}},
        {"head second 256", {{4811, 4, 256}}},
        {"a negative head frame", {{4815, 4, -1}}},
        {"a read delay beyond the longest", {{4821, 4, 903169}}},
        {"mute 2", {{4827, 1, 2}}},
        {"playing flag 2", {{4828, 4, 2}}},
        {"track 100", {{4832, 4, 100}}},
        {"a negative track", {{4832, 4, -1}}},
        {"an audio LBA at the end of arithmetic", {{4836, 4, 0x7FFFFFFF}}},
        {"an audio LBA before the lead-in", {{4836, 4, -151}}},
        {"an audio wait beyond one sector", {{4840, 4, 451585}}},
        {"audio end flag 2", {{4844, 4, 2}}},
        {"XA end flag 2", {{4848, 4, 2}}},
        {"XA history above 16 bits", {{4860, 4, 32768}}},
        {"XA history below 16 bits", {{4872, 4, -32769}}},
        {"XA streaming 2", {{4879, 4, 2}}},
        {"budget 0", {{4891, 4, 0}}},
        {"budget 4097", {{4891, 4, 4097}}},
        {"second response flag 2", {{4896, 4, 2}}},
        {"a negative second-response delay", {{4896, 4, 1}, {4900, 4, -1}}},
        {"second flag 2", {{4904, 4, 2}}},
        {"17 queued parameters", {{4925, 4, 17}}},
        {"busy flag 2", {{4929, 4, 2}}},
        {"held flag 2", {{4933, 1, 2}}},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh copy of the good chunk, so its own patches are the only
        // reason for a refusal.
        Bytes bad = good;
        for (const Patch& p : c.patches) {
            if (p.width == 1) bad[p.offset] = (u8)p.value;
            else le_put_u32(&bad[p.offset], (u32)p.value);
        }
        EXPECT_FALSE(cdrom_load_state(bad.data(), (u32)bad.size()));
        // Checked after each case, so a field written before the refusal is traced to the patch
        // that let it through.
        EXPECT_EQ(save(), live) << "nothing changed";
    }
    // Shows that the refusals came from the patches: the same bytes without them load and replace
    // the live state completely.
    EXPECT_TRUE(cdrom_load_state(good.data(), (u32)good.size())) << "the unpatched chunk loads";
    EXPECT_EQ(save(), good);
}

}  // namespace
