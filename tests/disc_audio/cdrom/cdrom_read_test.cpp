// Reading: the first delay and the sector period at both speeds and under
// the speed settings, delivery into the buffer ring and its three forms
// through DMA channel 3, held data interrupts, restarts, and the routing of
// real-time audio sectors by Setmode and Setfilter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "core/abi/cpu_context.h"
#include "core/time/clock.h"
#include "core/time/irq.h"
#include "core/bus/memory.h"
#include "devices/dma.h"
#include "disc_audio/cdrom/cdrom.h"
#include "disc_audio/cdrom/cdrom_state.h"
#include "tests/disc_audio/cdrom/cdrom_harness.h"
#include "tests/support/test_paths.h"

namespace {

constexpr u64 SIGNAL = 5000;
constexpr u32 DPCR = 0x1F8010F0, MADR3 = 0x1F8010B0, BCR3 = 0x1F8010B4, CHCR3 = 0x1F8010B8;
constexpr u32 DMA_TO_RAM_START = 0x11000000;   // start and trigger, one block, towards RAM
constexpr u32 RAM_AT = 0x1000;

class CdromRead : public ::testing::Test {
protected:
    CdHarness h;
    std::string dir, disc;
    void SetUp() override {
        mem_reset_with_blank_bios();
        dir = test_temp_dir("cdrom_read");
        disc = cd_write_data_disc(dir, "data", 64, 0);   // tag of each sector = its LBA
        h.reset(disc.c_str());
    }
    void start_dma(u32 bcr) {
        dma_register_write_word(DPCR, 0x0765C321);   // channel 3 enabled
        dma_register_write_word(MADR3, RAM_AT);
        dma_register_write_word(BCR3, bcr);
        dma_register_write_word(CHCR3, DMA_TO_RAM_START);
    }
    bool dma_busy() { return dma_register_read(CHCR3) & (1u << 24); }
    // Starts a read at `lba` and answers the first response.
    void read_at(i32 lba, u8 command = 0x06) {
        h.setloc(lba);
        ASSERT_EQ(h.first(command).number, 3);
    }
    u32 data_word() {
        u32 w = 0;
        for (int i = 0; i < 4; ++i) w |= (u32)h.read(2, 0) << (8 * i);
        return w;
    }
};

struct TimingCase {
    const char* what;
    u8 mode;
    i32 divisor, budget;
    i32 first, period;
};

TEST_F(CdromRead, FirstDelayAndPeriodFollowSpeedAndSettings) {
    const TimingCase cases[] = {
        {"single speed", 0x00, 1, 32, 903168, 451584},
        {"double speed", 0x80, 1, 32, 451584, 225792},
        {"divisor 2, double speed", 0x80, 2, 32, 225792, 112896},
        {"divisor 4, single speed", 0x00, 4, 32, 225792, 112896},
        {"instant, budget 32", 0x00, 0, 32, 17640, 17640},
        {"instant, budget 1", 0x80, 0, 1, 564480, 564480},
        {"instant, budget 4096: the floor", 0x00, 0, 4096, 500, 500},
        {"XA filter and decoding keep real speed", 0x48, 4, 32, 903168, 451584},
        {"whole sectors are sped up", 0x20, 2, 32, 451584, 225792},
    };
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(c.what);
        h.reset(disc.c_str());
        cdrom_set_speed_divisor(c.divisor);
        cdrom_set_instant_budget(c.budget);
        cdrom_commit_speed_divisor();
        h.first(0x0E, {c.mode});
        h.setloc(16);
        h.command(0x06);
        CdromStatusSnapshot s;
        cdrom_snapshot_state(&s);
        EXPECT_EQ(s.read_delay, c.first);
        EXPECT_EQ(cdrom_cycles_to_next_event(0xFFFFFFFFu), (u32)std::min<i32>(c.first, SIGNAL));
        // Taken at once: a pending interrupt would pause a sped-up read.
        h.ack();
        h.run((u64)c.first - 1);
        EXPECT_EQ(cdrom_get_last_lba(), -1) << "not a cycle early";
        h.run(1);
        EXPECT_EQ(cdrom_get_last_lba(), 16) << "the first sector came at its time";
        cdrom_snapshot_state(&s);
        EXPECT_EQ(s.read_delay, c.period);
    }
}

TEST_F(CdromRead, SectorsArriveEveryPeriodAtBothSpeeds) {
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "double speed" : "single speed");
        h.reset(disc.c_str());
        if (fast) h.first(0x0E, {0x80});
        const u64 first = fast ? 451584 : 903168, period = fast ? 225792 : 451584;
        h.setloc(16);
        const u64 t0 = cycle_counter;
        h.first(0x06);
        for (u32 k = 0; k < 4; ++k) {
            const CdInterrupt i = h.next(2 * first);
            EXPECT_EQ(i.number, 1);
            EXPECT_EQ(i.response, Bytes{0x22});
            EXPECT_EQ(i.cycle - t0, first + k * period + SIGNAL) << "sector " << k;
            h.write(3, 0, 0x80);
            EXPECT_EQ(data_word(), 16 + k) << "the sector's own data";
            h.write(3, 0, 0x00);
        }
    }
}

TEST_F(CdromRead, ASpedUpReadWaitsForTheGuestAtMostOneRealPeriod) {
    cdrom_set_speed_divisor(4);
    cdrom_commit_speed_divisor();
    read_at(16);
    ASSERT_TRUE(h.wait_signal(1000000));       // INT1 of LBA 16, left unacknowledged
    const u64 t1 = cycle_counter - SIGNAL;     // when the sector came
    while (cdrom_get_last_lba() == 16) h.run(1000);
    const u64 waited = cycle_counter - t1;
    EXPECT_GE(waited, 451584u + 112896u) << "paused for one real period, then the quarter period";
    EXPECT_LT(waited, 451584u + 112896u + 1000u);
    CdromStatusSnapshot s;
    cdrom_snapshot_state(&s);
    EXPECT_EQ(s.read_held, 1) << "LBA 17 waits for the acknowledge";
}

TEST_F(CdromRead, ReadWhileReadingRestartsOnlyAfterANewTarget) {
    read_at(10);
    const CdInterrupt a = h.next();
    EXPECT_EQ(cdrom_get_last_lba(), 10);
    ASSERT_EQ(h.first(0x06).number, 3);   // no Setloc since: the read goes on
    const CdInterrupt b = h.next();
    EXPECT_EQ(b.cycle - a.cycle, 451584u);
    EXPECT_EQ(cdrom_get_last_lba(), 11);
    h.setloc(30);
    const u64 t0 = cycle_counter;
    ASSERT_EQ(h.first(0x06).number, 3);
    const CdInterrupt c = h.next();
    EXPECT_EQ(c.cycle - t0, 903168u + SIGNAL) << "restarted with the first delay";
    EXPECT_EQ(cdrom_get_last_lba(), 30);
}

TEST_F(CdromRead, DmaDrainsTheThreeBufferForms) {
    // A cooked image has no raw sectors: whole-sector reads make up a header.
    Bytes cooked;
    for (u32 lba = 0; lba < 24; ++lba) {
        const Bytes u = fixture_user_data(lba);
        cooked.insert(cooked.end(), u.begin(), u.end());
    }
    write_bytes(dir + "/cooked.bin", cooked);
    write_text(dir + "/cooked.cue", "FILE \"cooked.bin\" BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n");
    const Bytes raw16 = fixture_raw_sector(16, 16);
    const Bytes user16 = fixture_user_data(16);
    Bytes made_up(2060, 0);
    made_up[0] = 0x00, made_up[1] = 0x02, made_up[2] = 0x16, made_up[3] = 0x02;
    std::memcpy(made_up.data() + 12, user16.data(), 2048);
    struct Case {
        const char* what;
        bool cooked_image;
        u8 mode;
        Bytes want;
    } cases[] = {
        {"user data", false, 0x00, user16},
        {"whole sector", false, 0x20, Bytes(raw16.begin() + 12, raw16.end())},
        {"whole sector of a cooked image", true, 0x20, made_up},
        {"user data of a cooked image", true, 0x00, user16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        h.reset(c.cooked_image ? (dir + "/cooked.cue").c_str() : disc.c_str());
        std::memset(mem_get_ram() + RAM_AT, 0xEE, 0x1000);
        h.first(0x0E, {c.mode});
        read_at(16);
        ASSERT_EQ(h.next().number, 1);
        h.first(0x09);                      // Pause: the buffer stays
        h.write(3, 0, 0x80);
        EXPECT_EQ(cdrom_dma_sector_words(), (c.want.size() + 3) / 4);
        start_dma(0);                       // sized by the drive
        h.run(4000);
        EXPECT_FALSE(dma_busy());
        EXPECT_EQ(Bytes(mem_get_ram() + RAM_AT, mem_get_ram() + RAM_AT + c.want.size()), c.want);
        EXPECT_EQ(mem_get_ram()[RAM_AT + c.want.size()], 0xEE) << "nothing beyond the sector";
        EXPECT_FALSE(cdrom_dma_data_ready());
    }
}

TEST_F(CdromRead, ClearingTheRequestBitRestartsTheSector) {
    read_at(20);
    h.next();
    h.write(3, 0, 0x80);
    EXPECT_EQ(data_word(), 20u);
    data_word();
    h.write(3, 0, 0x00);
    EXPECT_EQ(h.read(2, 0), 0) << "no data without the request bit";
    h.write(3, 0, 0x80);
    EXPECT_EQ(data_word(), 20u) << "from byte 0 again";
}

TEST_F(CdromRead, SectorReadyWhileAnInterruptIsPendingIsHeld) {
    read_at(16);
    h.run(903168 - 10000);
    h.command(0x01);                        // Getstat's INT3 stays unacknowledged
    h.run(20000);                           // the sector arrives meanwhile
    CdromStatusSnapshot s;
    cdrom_snapshot_state(&s);
    EXPECT_EQ(s.read_held, 1);
    EXPECT_EQ(cdrom_get_last_lba(), 16);
    irq_stat &= ~(1u << IRQ_CDROM);
    const u64 acked = cycle_counter;
    h.ack();
    const CdInterrupt i = h.next(100000);
    EXPECT_EQ(i.number, 1);
    EXPECT_EQ(i.response, Bytes{0x22});
    EXPECT_EQ(i.cycle - acked, 500 + SIGNAL);
    h.write(3, 0, 0x80);
    EXPECT_EQ(data_word(), 16u);
}

// A guest that acknowledges late at drive speed: some sectors are held
// behind the pending INT1, and some acknowledges land in the last 500 cycles
// before the next sector, when the held one has not yet gone out. Whatever
// the delays, sectors reach the guest in disc order.
TEST_F(CdromRead, LateAcknowledgesNeverReorderSectors) {
    disc = cd_write_data_disc(dir, "long", 400, 0);
    h.reset(disc.c_str());
    h.first(0x0E, {0x80});
    read_at(16);
    constexpr s64 P = 225792;
    // When the acknowledge comes, counted from the next sector: well before
    // it, just after it (that sector held), in the window before the one
    // after (the held sector not yet out), or past two sectors (the held
    // sector replaced).
    const s64 delays[] = {-200000, -1, 0, 1, 3000, P / 2, P - 499, P - 250, P - 1, P + 4000, 2 * P - 100};
    std::vector<u32> tags;
    u32 windows = 0, pick = 12345;
    while (tags.size() < 300 && cdrom_get_last_lba() < 390 && h.wait_signal(4 * P)) {
        ASSERT_EQ(h.flags(), 1);
        h.write(3, 0, 0x80);
        tags.push_back(data_word());
        h.write(3, 0, 0x00);
        CdromStatusSnapshot s;
        cdrom_snapshot_state(&s);
        pick = pick * 1103515245u + 12345u;
        const s64 after_next = delays[(pick >> 16) % std::size(delays)];
        if (after_next > P - 500 && after_next < P) ++windows;
        h.run((u64)std::max<s64>(s.read_delay + after_next, 0));
        h.ack();
    }
    ASSERT_GE(tags.size(), 150u);
    EXPECT_GT(windows, 20u) << "the fixture reaches the window it is about";
    for (size_t i = 1; i < tags.size(); ++i) ASSERT_LT(tags[i - 1], tags[i]) << "delivery " << i;
}

TEST_F(CdromRead, SectorForAWaitingTransferReplacesTheBufferWithoutAnInterrupt) {
    read_at(16);
    ASSERT_EQ(h.next().number, 1);          // LBA 16 current
    h.command(0x01);                        // INT3 pending
    start_dma(0x0200);                      // waits: the request bit is clear
    EXPECT_TRUE(dma_cdrom_channel_waiting());
    h.run(451584);                          // LBA 17 arrives
    CdromStatusSnapshot s;
    cdrom_snapshot_state(&s);
    EXPECT_EQ(s.read_held, 0);
    EXPECT_EQ(h.flags(), 3) << "no interrupt of its own";
    h.write(3, 0, 0x80);
    h.run(1000);
    EXPECT_FALSE(dma_busy());
    u32 w;
    std::memcpy(&w, mem_get_ram() + RAM_AT, 4);
    EXPECT_EQ(w, 17u);
}

TEST_F(CdromRead, UnreadableSectorsReadAsZeros) {
    read_at(64);                            // past the lead-out
    ASSERT_EQ(h.next().number, 1);
    h.write(3, 0, 0x80);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(data_word(), 0u);
}

// Sectors 3..8: data, XA of file 1 channel 2, XA of file 1 channel 3, data,
// XA with 8-bit samples (never decoded), and an XA end of file.
class CdromRouting : public CdromRead {
protected:
    void SetUp() override {
        CdromRead::SetUp();
        std::vector<Bytes> s;
        for (u32 lba = 0; lba < 4; ++lba) s.push_back(fixture_raw_sector(lba, lba));
        s.push_back(cd_xa_sector(4, 1, 2, 0x64, 0x00));
        s.push_back(cd_xa_sector(5, 1, 3, 0x64, 0x01));
        s.push_back(fixture_raw_sector(6, 6));
        s.push_back(cd_xa_sector(7, 1, 2, 0x64, 0x10));
        for (u32 lba = 8; lba < 12; ++lba) s.push_back(fixture_raw_sector(lba, lba));
        disc = cd_write_sectors(dir, "xa", s);
    }
};

TEST_F(CdromRouting, SetmodeAndSetfilterRouteRealTimeAudio) {
    struct Case {
        const char* what;
        u8 mode, mute, file, channel;
        std::vector<i32> delivered;
        bool streaming;
    } cases[] = {
        {"no XA handling: audio arrives as data", 0x00, 0, 0, 0, {3, 4, 5, 6, 7}, false},
        {"filter alone withholds every real-time sector", 0x08, 0, 1, 2, {3, 6}, false},
        {"decoding takes what it can decode", 0x40, 0, 0, 0, {3, 6, 7}, true},
        {"decoding with a matching filter", 0x48, 0, 1, 2, {3, 6}, true},
        {"decoding with a filter that matches nothing", 0x48, 0, 1, 7, {3, 6}, false},
        {"muted: nothing decoded, all delivered", 0x40, 1, 0, 0, {3, 4, 5, 6, 7}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        h.reset(disc.c_str());
        h.first(0x0E, {c.mode});
        h.first(0x0D, {c.file, c.channel});
        if (c.mute) h.first(0x0B);
        read_at(3);
        std::vector<i32> got;
        const u64 end = cycle_counter + 5 * 451584 + 903168 - 1000;   // LBAs 3 to 7
        while (cycle_counter < end) {
            const CdInterrupt i = h.next(end - cycle_counter);
            if (i.number == 0) break;
            EXPECT_EQ(i.number, 1);
            got.push_back(cdrom_get_last_lba());
        }
        EXPECT_EQ(got, c.delivered);
        EXPECT_EQ(g_cdrom.xa_streaming != 0, c.streaming);
    }
}

TEST_F(CdromRouting, EndOfFileWithAutoPauseStopsTheRead) {
    std::vector<Bytes> s;
    for (u32 lba = 0; lba < 4; ++lba) s.push_back(fixture_raw_sector(lba, lba));
    s.push_back(cd_xa_sector(4, 1, 2, 0xE4, 0x00));   // audio, real-time, end of file
    for (u32 lba = 5; lba < 8; ++lba) s.push_back(fixture_raw_sector(lba, lba));
    h.reset(cd_write_sectors(dir, "eof", s).c_str());
    h.first(0x0E, {0x02});
    read_at(3);
    EXPECT_EQ(h.next().number, 1);
    const CdInterrupt end = h.next();
    EXPECT_EQ(end.number, 4);
    EXPECT_EQ(end.response, Bytes{0x22}) << "stopping a read keeps the status byte";
    EXPECT_FALSE(h.wait_signal(2000000)) << "nothing after the end";
    CdromStatusSnapshot st;
    cdrom_snapshot_state(&st);
    EXPECT_EQ(st.reading, 0);
}

// Sectors 3..8 with an XA end of file (audio, real-time, file 1 channel 2)
// at LBA 5 between data sectors.
std::vector<Bytes> end_of_file_disc(void) {
    std::vector<Bytes> s;
    for (u32 lba = 0; lba < 5; ++lba) s.push_back(fixture_raw_sector(lba, lba));
    s.push_back(cd_xa_sector(5, 1, 2, 0xE4, 0x00));
    for (u32 lba = 6; lba < 10; ++lba) s.push_back(fixture_raw_sector(lba, lba));
    return s;
}

TEST_F(CdromRouting, EndOfFileWithoutAutoPauseEndsTheFileAndReadsOn) {
    h.reset(cd_write_sectors(dir, "eof", end_of_file_disc()).c_str());
    h.first(0x0E, {0x00});                  // no auto-pause: the end sector arrives as data
    read_at(3);
    std::vector<std::pair<u8, u32>> got;    // INT number, the data word the guest reads then
    for (int k = 0; k < 6; ++k) {
        ASSERT_TRUE(h.wait_signal(1000000)) << k;
        const u8 n = h.flags();
        EXPECT_EQ(h.response(), Bytes{0x22}) << "reading still set, also in the INT4";
        h.write(3, 0, 0x80);
        got.push_back({n, data_word()});
        h.write(3, 0, 0x00);
        h.ack();
    }
    // The end sector's INT4 takes the place of its INT1; the guest still
    // reads the sector before it, and the read goes on.
    const std::vector<std::pair<u8, u32>> want = {{1, 3}, {1, 4}, {4, 4}, {1, 6}, {1, 7}, {1, 8}};
    EXPECT_EQ(got, want);
    CdromStatusSnapshot st;
    cdrom_snapshot_state(&st);
    EXPECT_EQ(st.reading, 1);
}

TEST_F(CdromRouting, EndOfFileWhileAnInterruptIsPendingIsSignalledAfterTheAcknowledge) {
    h.reset(cd_write_sectors(dir, "eof", end_of_file_disc()).c_str());
    h.first(0x0E, {0x08});                  // filter: the end sector is not data
    h.first(0x0D, {0x01, 0x02});
    read_at(4);
    ASSERT_TRUE(h.wait_signal(1000000));    // INT1 of LBA 4, left pending
    ASSERT_EQ(h.flags(), 1);
    h.run(451584);                          // the end sector comes meanwhile
    EXPECT_EQ(cdrom_get_last_lba(), 5);
    EXPECT_EQ(g_cdrom.xa_end_pending, 1) << "the INT4 waits";
    EXPECT_EQ(h.flags(), 1);
    h.run(100000);
    const u64 acked = cycle_counter;
    h.ack();
    const CdInterrupt end = h.next(1000000);
    EXPECT_EQ(end.number, 4);
    EXPECT_EQ(end.response, Bytes{0x22});
    EXPECT_LE(end.cycle - acked, CLOCK_MAX_STEP + SIGNAL) << "at the next step after the acknowledge";
    EXPECT_EQ(g_cdrom.xa_end_pending, 0);
    const CdInterrupt next = h.next(1000000);
    EXPECT_EQ(next.number, 1) << "the read goes on";
    EXPECT_EQ(cdrom_get_last_lba(), 6);
}

}  // namespace
