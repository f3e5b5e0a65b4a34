// XA-ADPCM: decoded sectors against a decoder written in the test from the
// sound-group layout (every filter and range, each rate and channel
// count), the filter history across sectors and streams, the reserved
// ranges, the CD volume matrix, and XA sectors read from a disc with and
// without the channel filter.
#include <gtest/gtest.h>

#include <algorithm>

#include "disc_audio/cdrom/cdrom.h"
#include "disc_audio/cdrom/cdrom_state.h"
#include "disc_audio/spu/spu.h"
#include "tests/disc_audio/cdrom/cdrom_harness.h"
#include "tests/disc_audio/cdrom/xa_reference.h"
#include "tests/support/test_paths.h"

namespace {

constexpr u8 REALTIME_AUDIO = 0x64;   // Form 2, audio, real-time

// Unit headers that walk through every filter with every range.
u8 every_filter_and_range(int group, int unit) {
    // i runs from 0 to 143 over a sector's 18 groups and the pairs repeat after 64 units, so each
    // filter and range pair turns up at least twice. Group 2, unit 5 gives i = 21: filter 1, range
    // 5, header 0x15.
    const int i = group * 8 + unit;
    return (u8)(((i % 4) << 4) | ((i / 4) % 16));
}
// Filters 1-3 only: every unit leans on the samples before it.
u8 always_filtered(int group, int unit) { return (u8)((((group + unit) % 3 + 1) << 4) | ((group * 3 + unit) % 13)); }
u8 reserved_ranges(int, int unit) { return (u8)(13 + unit % 3); }   // filter 0
// Range 0 leaves the nibble in the top four bits, so samples span -32768 to 28672 (7 * 4096).
u8 loudest(int, int) { return 0x00; }                               // range 0, filter 0

// Where two frame lists first differ, for a readable failure.
std::string first_difference(const std::vector<u32>& got, const std::vector<u32>& want) {
    if (got.size() != want.size()) return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size());
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i]) return "frame " + std::to_string(i);
    return "none";
}

class CdromXa : public ::testing::Test {
protected:
    CdHarness h;
    void SetUp() override {
        h.reset(nullptr);
        spu_reset();   // disabled: nothing takes frames out of the ring
        // 0x80 is unity, as x * 128 >> 7 gives x back, so ring frames can be compared directly
        // with the reference frames, which know no volume.
        volumes(0x80, 0x00, 0x00, 0x80);
    }
    void TearDown() override { volumes(0x80, 0x00, 0x00, 0x80); }
    // The drive's volume registers, then the apply bit.
    void volumes(u8 ll, u8 lr, u8 rl, u8 rr) {
        // The first letter of each name is the input side and the second the output: lr is how
        // much of the left input goes to the right output.
        h.write(2, 2, ll);
        h.write(3, 2, lr);
        h.write(2, 3, rl);
        h.write(1, 3, rr);
        h.write(3, 3, 0x20);
    }
    // A new stream: the decoder as a command leaves it.
    static void new_stream(void) {
        // The expected frames start from a zeroed XaHistory, so the decoder has to forget its
        // filter history and its current stream too.
        cdrom_reset_xa_decoder();
        g_cdrom.xa_streaming = 0;
    }
    // Bytes 16 to 19 of a raw sector hold file, channel, submode and coding. Submode (18) is left
    // out, since this goes straight to the decoder without the drive's sorting of sectors.
    static void decode(const Bytes& s) { cdrom_decode_xa_sector(s.data(), s[16], s[17], s[19]); }
};

TEST_F(CdromXa, EveryCodingDecodesAndResamplesAsWorkedOut) {
    struct Case {
        const char* what;
        u8 coding;
        size_t frames;
    };
    // A sector holds 18 * 8 * 28 = 4032 samples, which is 2016 stereo frames. At 37,800 Hz they
    // stretch by 7/6 to 2352; mono doubles that, and so does halving the rate.
    const Case cases[] = {
        {"37,800 Hz stereo", 0x01, 2352},
        {"37,800 Hz mono", 0x00, 4704},
        {"18,900 Hz stereo", 0x05, 4704},
        {"18,900 Hz mono", 0x04, 9408},
    };
    for (const Case& c : cases) {
        for (XaHeaderFn headers : {every_filter_and_range, (XaHeaderFn) nullptr}) {
            SCOPED_TRACE(std::string(c.what) + (headers ? ", every filter and range" : ", random headers"));
            const Bytes s = xa_build_sector(100, 1, 1, REALTIME_AUDIO, c.coding, c.coding + 7, headers);
            new_stream();
            cdaudio_reset_ring();
            decode(s);
            XaHistory fresh;
            const std::vector<u32> want = xa_reference_frames(s, c.coding, &fresh);
            const std::vector<u32> got = cdaudio_ring_frames();
            // A count written by hand, so a length mistake shared by drive and reference still
            // shows.
            EXPECT_EQ(got.size(), c.frames);
            EXPECT_TRUE(got == want) << "first difference: " << first_difference(got, want);
        }
    }
}

TEST_F(CdromXa, HistoryCarriesOnForTheSameFileChannelAndCodingOnly) {
    struct Step {
        u8 file, channel, coding;
        bool continues;
    };
    const Step steps[] = {
        {1, 1, 0x01, false},   // the first sector starts from silence
        {1, 1, 0x01, true},
        {1, 2, 0x01, false},   // another channel
        {1, 2, 0x05, false},   // another coding
        {2, 2, 0x05, false},   // another file
        {2, 2, 0x05, true},
        {2, 2, 0x04, false},   // mono
        {2, 2, 0x04, true},
    };
    // Reset just once: from here on the decoder itself has to notice each change of file, channel
    // or coding.
    new_stream();
    cdaudio_reset_ring();
    XaHistory history;
    std::vector<u32> want;
    bool sensitive = true;
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& st = steps[i];
        const Bytes s = xa_build_sector(200 + (u32)i, st.file, st.channel, REALTIME_AUDIO, st.coding, 50 + (u32)i,
                                       always_filtered);
        decode(s);
        XaHistory fresh;
        const std::vector<u32> restarted = xa_reference_frames(s, st.coding, &fresh);
        if (!st.continues) history = XaHistory{};
        const std::vector<u32> part = xa_reference_frames(s, st.coding, &history);
        // A carried history must change the decoded frames, or the step would pass even if the
        // drive dropped it. The always_filtered headers are there to make it matter.
        if (st.continues) sensitive = sensitive && part != restarted;
        want.insert(want.end(), part.begin(), part.end());
    }
    ASSERT_TRUE(sensitive) << "the fixture must tell a carried history from a fresh one";
    const std::vector<u32> got = cdaudio_ring_frames();
    EXPECT_TRUE(got == want) << "first difference: " << first_difference(got, want);
    EXPECT_EQ(g_cdrom.xa_history[2], g_cdrom.xa_history[0]) << "after mono the right history is the left";
    EXPECT_EQ(g_cdrom.xa_history[3], g_cdrom.xa_history[1]);
    EXPECT_EQ(g_cdrom.xa_streaming, 1);
}

TEST_F(CdromXa, ReservedRangesDecodeWithoutAShift) {
    const Bytes s = xa_build_sector(300, 1, 1, REALTIME_AUDIO, 0x01, 9, reserved_ranges);
    new_stream();
    cdaudio_reset_ring();
    decode(s);
    const std::vector<u32> got = cdaudio_ring_frames();
    ASSERT_EQ(got.size(), 2352u);
    // With filter 0 each sample is its nibble; output frame 7k is source
    // frame 6k exactly (the phase is 0 there).
    const u8* group = s.data() + 24;
    // Stopping at four keeps j at 0, 6, 12 and 18, inside the 28 samples of the first unit pair.
    // Seven output steps of 37800 make 264600, exactly 6 * 44100, hence the phase of 0.
    for (int k = 0; k < 4; ++k) {
        const int j = 6 * k;   // sample j of units 0 (left) and 1 (right)
        const u8 byte = group[16 + 4 * j];
        // Flipping bit 3 and taking away 8 sign-extends a nibble: 15 becomes 7 - 8 = -1, and 8
        // becomes 0 - 8 = -8.
        const int left = ((byte & 15) ^ 8) - 8, right = ((byte >> 4) ^ 8) - 8;
        EXPECT_EQ((s16)(got[7 * k] & 0xFFFF), left) << "frame " << 7 * k;
        EXPECT_EQ((s16)(got[7 * k] >> 16), right) << "frame " << 7 * k;
    }
    // Interpolating between samples of -8 to 7 can't leave that span, so a larger value means a
    // shift was applied.
    for (u32 f : got) {
        EXPECT_LE(std::abs((int)(s16)(f & 0xFFFF)), 8);
        EXPECT_LE(std::abs((int)(s16)(f >> 16)), 8);
    }
    XaHistory fresh;
    EXPECT_TRUE(got == xa_reference_frames(s, 0x01, &fresh));
}

TEST_F(CdromXa, TheVolumeMatrixMixesAndSaturates) {
    struct Case {
        const char* what;
        u8 ll, lr, rl, rr;
    };
    const Case cases[] = {
        {"straight through", 0x80, 0x00, 0x00, 0x80},
        {"silence", 0x00, 0x00, 0x00, 0x00},
        {"swapped", 0x00, 0x80, 0x80, 0x00},
        {"crossed and loud", 0x40, 0x80, 0xFF, 0x20},
    };
    const Bytes s = xa_build_sector(400, 1, 1, REALTIME_AUDIO, 0x01, 3, loudest);
    XaHistory fresh;
    const std::vector<u32> plain = xa_reference_frames(s, 0x01, &fresh);
    bool saturated = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        volumes(c.ll, c.lr, c.rl, c.rr);
        new_stream();
        cdaudio_reset_ring();
        decode(s);
        std::vector<u32> want;
        for (u32 f : plain) {
            const int l = (s16)(f & 0xFFFF), r = (s16)(f >> 16);
            // Each product is shifted before the sum, which affects the rounding: in the last case
            // l = r = 1 gives 0 + 1 = 1 on the left, while a single shift of 64 + 255 would give
            // 2.
            const int ol = ((l * c.ll) >> 7) + ((r * c.rl) >> 7), orr = ((l * c.lr) >> 7) + ((r * c.rr) >> 7);
            // In the last case l = r = 28672 gives 14336 + 57120 = 71456 on the left, clamped to
            // 32767. Without such a frame the clamp would go untested.
            saturated = saturated || ol != std::clamp(ol, -32768, 32767);
            want.push_back((u32)(u16)std::clamp(ol, -32768, 32767) | ((u32)(u16)std::clamp(orr, -32768, 32767) << 16));
        }
        const std::vector<u32> got = cdaudio_ring_frames();
        EXPECT_TRUE(got == want) << "first difference: " << first_difference(got, want);
    }
    EXPECT_TRUE(saturated) << "one case must reach the 16-bit limits";
}

// LBA 0 data; 1, 2: file 1 channel 1; 3: channel 2; 4: channel 1 with
// 8-bit samples (never decoded); 5: channel 1 again.
class CdromXaDisc : public CdromXa {
protected:
    std::string disc;
    std::vector<Bytes> sectors;
    void SetUp() override {
        CdromXa::SetUp();
        sectors = {fixture_raw_sector(0, 0),
                   xa_build_sector(1, 1, 1, REALTIME_AUDIO, 0x01, 11),
                   xa_build_sector(2, 1, 1, REALTIME_AUDIO, 0x01, 12),
                   xa_build_sector(3, 1, 2, REALTIME_AUDIO, 0x01, 13),
                   xa_build_sector(4, 1, 1, REALTIME_AUDIO, 0x11, 14),
                   xa_build_sector(5, 1, 1, REALTIME_AUDIO, 0x01, 15)};
        disc = cd_write_sectors(test_temp_dir("cdrom_xa_disc"), "xa", sectors);
        h.reset(disc.c_str());
    }
    // continues[i] says whether lbas[i] carries on the history of the entry before it, so both
    // lists need the same length. An LBA doubles as the index into sectors. The coding is fixed at
    // 0x01, so the 8-bit sector at LBA 4 must not be listed.
    std::vector<u32> frames(const std::vector<int>& lbas, const std::vector<bool>& continues) {
        std::vector<u32> out;
        XaHistory history;
        for (size_t i = 0; i < lbas.size(); ++i) {
            if (!continues[i]) history = XaHistory{};
            const std::vector<u32> f = xa_reference_frames(sectors[lbas[i]], 0x01, &history);
            out.insert(out.end(), f.begin(), f.end());
        }
        return out;
    }
    // Reads LBAs 1..5 at double speed and answers every interrupt; the
    // data interrupts it received.
    int read_through(u8 mode) {
        h.first(0x0E, {mode});
        h.setloc(1);
        h.first(0x1B);
        int data = 0;
        // The window allows two sector times (451584 cycles) up to the first sector, 225792 for
        // each of the other four, and 10000 to spare. Number 1 is the data interrupt; command
        // acknowledges come as 3 and aren't counted.
        for (const CdInterrupt& i : h.collect(451584 + 4 * 225792 + 10000)) data += i.number == 1;
        return data;
    }
};

TEST_F(CdromXaDisc, WithoutTheFilterEveryStreamChangeStartsAfresh) {
    EXPECT_EQ(read_through(0xC0), 1) << "only the 8-bit sector arrives as data";
    // LBA 2 follows 1 in the same stream. LBA 3 switches to channel 2, so 5 counts as a change
    // again although channel 1 played earlier.
    const std::vector<u32> want = frames({1, 2, 3, 5}, {false, true, false, false});
    const std::vector<u32> got = cdaudio_ring_frames();
    EXPECT_TRUE(got == want) << "first difference: " << first_difference(got, want);
    EXPECT_TRUE(cdrom_is_streaming_xa());
}

TEST_F(CdromXaDisc, TheFilterKeepsOneStreamWhoseHistoryRunsOn) {
    // File 1, channel 1. The filter itself is switched on by the 0x08 that mode 0xC8 has over
    // 0xC0.
    h.first(0x0D, {1, 1});
    EXPECT_EQ(read_through(0xC8), 0) << "real-time audio never arrives as data under the filter";
    // LBA 3 is dropped before it can touch the decoder and 4 is not decoded, so 5 carries on from
    // the end of 2.
    const std::vector<u32> want = frames({1, 2, 5}, {false, true, true});
    const std::vector<u32> got = cdaudio_ring_frames();
    EXPECT_TRUE(got == want) << "first difference: " << first_difference(got, want);
}

}  // namespace
