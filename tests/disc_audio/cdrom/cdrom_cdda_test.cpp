// CD audio play: sectors pushed whole at single speed, position reports
// every tenth sector of a second (absolute and relative in turn), the end
// of a track with and without auto-pause, mute and the volume matrix, and
// the backlog dropped after a stall.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "core/abi/cpu_context.h"
#include "core/time/clock.h"
#include "disc_audio/cdrom/cdrom.h"
#include "disc_audio/cdrom/cdrom_state.h"
#include "disc_audio/spu/spu.h"
#include "tests/disc_audio/cdrom/cdrom_harness.h"
#include "tests/disc_audio/cdrom/xa_reference.h"
#include "tests/support/test_paths.h"

namespace {

// Sector k of a play reaches the ring k + 1 periods after the Play command, and an interrupt that
// belongs to it is signalled SIGNAL cycles later; the expected times below are built from these
// two. One period is 588 frames of 768 cycles each.
constexpr u64 PERIOD = 451584, SIGNAL = 5000;
constexpr u32 DATA = 20, TRACK2 = 30, TRACK3 = 5;   // sectors per track
// Sectors count up from their track's tag: track 2 uses 1000 to 1029 and track 3 uses 2000 to
// 2004, so a skipped sector or a wrong track shows in the ring comparison.
constexpr u32 TAG2 = 1000, TAG3 = 2000;             // audio pattern tags

// CD audio is not an event of its own: a sector plays at the first drive
// step at or after its time, and the clock steps at most CLOCK_MAX_STEP.
void expect_near(u64 got, u64 want) {
    EXPECT_GE(got, want);
    EXPECT_LT(got, want + CLOCK_MAX_STEP);
}

std::vector<u32> sector_frames(u32 tag) {
    const Bytes s = fixture_audio_sector(tag);
    std::vector<u32> f(588);
    // Low byte first: 34 12 78 56 becomes 0x56781234, with the left sample in the low half.
    for (size_t i = 0; i < f.size(); ++i)
        f[i] = (u32)s[4 * i] | ((u32)s[4 * i + 1] << 8) | ((u32)s[4 * i + 2] << 16) | ((u32)s[4 * i + 3] << 24);
    return f;
}

std::vector<u32> track_frames(u32 first_tag, u32 count) {
    std::vector<u32> out;
    for (u32 i = 0; i < count; ++i) {
        const std::vector<u32> f = sector_frames(first_tag + i);
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

// Holds for 0 to 99: 47 becomes 4 * 16 + 7 = 0x47, while 160 would wrap to 0.
u8 bcd(u32 v) { return (u8)((v / 10) * 16 + v % 10); }

class CdromCdda : public ::testing::Test {
protected:
    CdHarness h;
    std::string disc;
    void SetUp() override {
        const std::string dir = test_temp_dir("cdrom_cdda");
        Bytes bin = fixture_raw_track(0, DATA, 0);
        for (const Bytes& t : {fixture_audio_track(TRACK2, TAG2), fixture_audio_track(TRACK3, TAG3)})
            bin.insert(bin.end(), t.begin(), t.end());
        write_bytes(dir + "/three.bin", bin);
        disc = dir + "/three.cue";
        // The cue times are sector positions in the .bin and must change with the constants: 20 is
        // DATA and 50 is DATA + TRACK2.
        write_text(disc, "FILE \"three.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                         "  TRACK 02 AUDIO\n    INDEX 01 00:00:20\n  TRACK 03 AUDIO\n    INDEX 01 00:00:50\n");
        h.reset(disc.c_str());
        spu_reset();
    }
    void TearDown() override { set_volumes(0x80, 0x00, 0x00, 0x80); }
    void set_volumes(u8 ll, u8 lr, u8 rl, u8 rr) {
        h.write(2, 2, ll);
        h.write(3, 2, lr);
        h.write(2, 3, rl);
        h.write(1, 3, rr);
        // The four levels take effect with this write, so it has to come last.
        h.write(3, 3, 0x20);
    }
    // Play of `track`; answers the cycle of its command.
    u64 play(u8 track) {
        // Taken before h.first, which runs the clock on until the response.
        const u64 t0 = cycle_counter;
        EXPECT_EQ(h.first(0x03, {track}).number, 3);
        return t0;
    }
};

TEST_F(CdromCdda, SectorsArePushedWholeOnePeriodApart) {
    const u64 t0 = play(0x02);
    h.run(PERIOD - (cycle_counter - t0) - 1);
    EXPECT_TRUE(cdaudio_ring_frames().empty()) << "not a cycle early";
    h.run(1);
    EXPECT_EQ(cdaudio_ring_frames(), sector_frames(TAG2));
    h.run(2 * PERIOD);
    EXPECT_EQ(cdaudio_ring_frames(), track_frames(TAG2, 3));
    EXPECT_EQ(g_cdrom.cdda_sectors, 3u);
    EXPECT_EQ(g_cdrom.cdda_lba, (i32)DATA + 3);

    ASSERT_EQ(h.first(0x0B).number, 3);   // Mute: silence, still one sector a period
    // Emptied so that the comparison sees just the next sector; a window of one period holds
    // exactly one.
    cdaudio_reset_ring();
    h.run(PERIOD);
    EXPECT_EQ(cdaudio_ring_frames(), std::vector<u32>(588, 0));
    ASSERT_EQ(h.first(0x0C).number, 3);
    set_volumes(0x00, 0x80, 0x80, 0x00);   // swapped channels
    cdaudio_reset_ring();
    h.run(PERIOD);
    // Offset 4, not 3: the muted period used up the track's sector 3.
    std::vector<u32> swapped = sector_frames(TAG2 + 4);
    for (u32& f : swapped) f = (f >> 16) | (f << 16);
    EXPECT_EQ(cdaudio_ring_frames(), swapped);
}

TEST_F(CdromCdda, ReportsComeEveryTenSectorsAlternatingAbsoluteAndRelative) {
    ASSERT_EQ(h.first(0x0E, {0x04}).number, 3);
    const u64 t0 = play(0x02);
    const std::vector<CdInterrupt> got = h.collect(TRACK2 * PERIOD - 1);
    std::vector<CdInterrupt> want;
    for (u32 k = 0; k < TRACK2; ++k) {
        const u32 lba = DATA + k, a = lba + 150;
        // With DATA at 20 the absolute positions run from 170 to 199, and 170, 180 and 190 report:
        // absolute, relative, absolute.
        if ((a % 75) % 10 != 0) continue;
        CdInterrupt r;
        r.cycle = t0 + (k + 1) * PERIOD + SIGNAL;
        r.number = 1;
        const bool absolute = ((a % 75) / 10) % 2 == 0;
        // Position 180 is ten sectors into the track, so its report carries 0x00, 0x80, 0x10:
        // 00:00:10 with the relative flag in the seconds byte.
        const u32 p = absolute ? a : lba - DATA;
        int peak = 0;
        // The peak covers the left samples alone. The cast to s16 restores the sign; -32768 has
        // the magnitude 32768, which the next line brings down to 0x7FFF.
        for (u32 f : sector_frames(TAG2 + k)) peak = std::max(peak, std::abs((int)(s16)(f & 0xFFFF)));
        peak = std::min(peak, 0x7FFF);
        r.response = {0x82, 0x02, 0x01, bcd(p / 4500), (u8)(bcd(p % 4500 / 75) | (absolute ? 0 : 0x80)), bcd(p % 75),
                      (u8)peak, (u8)(peak >> 8)};
        want.push_back(r);
    }
    // Without this, two empty lists would compare equal and the loop would check nothing.
    ASSERT_GE(want.size(), 3u);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("report " + std::to_string(i));
        expect_near(got[i].cycle, want[i].cycle);
        EXPECT_EQ(got[i].number, 1);
        EXPECT_EQ(got[i].response, want[i].response);
    }
}

TEST_F(CdromCdda, TrackEndStopsOrRunsOnAsAutoPauseSays) {
    struct Case {
        const char* what;
        u8 mode;
        u32 sectors;   // played before INT4
        u32 tracks;
    };
    const Case cases[] = {
        {"auto-pause: stops at the end of track 2", 0x02, TRACK2, 1},
        {"no auto-pause: runs into track 3, stops at the last track's end", 0x00, TRACK2 + TRACK3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a stopped drive and an empty ring, since the ring is compared from its
        // first frame.
        h.reset(disc.c_str());
        ASSERT_EQ(h.first(0x0E, {c.mode}).number, 3);
        const u64 t0 = play(0x02);
        // 37 periods, two beyond the end of track 3, so a second interrupt or audio after the stop
        // would be caught.
        const std::vector<CdInterrupt> got = h.collect((TRACK2 + TRACK3 + 2) * PERIOD);
        ASSERT_EQ(got.size(), 1u) << "no interrupt between the tracks";
        EXPECT_EQ(got[0].number, 4);
        EXPECT_EQ(got[0].response, Bytes{0x02}) << "the playing bit is cleared";
        expect_near(got[0].cycle, t0 + c.sectors * PERIOD + SIGNAL);
        std::vector<u32> want = track_frames(TAG2, TRACK2);
        if (c.tracks == 2) {
            const std::vector<u32> more = track_frames(TAG3, TRACK3);
            want.insert(want.end(), more.begin(), more.end());
        }
        EXPECT_TRUE(cdaudio_ring_frames() == want);
        EXPECT_EQ(g_cdrom.cdda_playing, 0);
        EXPECT_EQ(g_cdrom.cdda_track, 0);
    }
}

TEST_F(CdromCdda, AStallCatchesUpSixteenSectorsThenDropsTheBacklog) {
    const u64 t0 = play(0x02);
    const u64 stall = 25 * PERIOD;
    // The clock jumps in one go and the drive hears of it once, which makes all 25 sectors due in
    // a single step.
    cycle_counter += stall;
    cdrom_advance((u32)stall);
    EXPECT_EQ(g_cdrom.cdda_sectors, 16u);
    EXPECT_EQ(cdaudio_ring_frames(), track_frames(TAG2, 16));
    h.run(PERIOD - 1);
    EXPECT_EQ(g_cdrom.cdda_sectors, 16u) << "play resumes from now, one period on";
    h.run(1);
    EXPECT_EQ(g_cdrom.cdda_sectors, 17u);
    // The nine dropped sector times do not move the disc position: play goes on with the sector
    // after the sixteenth.
    EXPECT_EQ(g_cdrom.cdda_lba, (i32)DATA + 17);
    (void)t0;
}

}  // namespace
