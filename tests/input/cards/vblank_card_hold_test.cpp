// The vertical blank waits while a memory-card transaction is in progress
// and the port is busy with it: until the transaction ends, or until ten
// frame periods have passed without an exchanged byte. Meanwhile the
// clock is not asked to step every cycle.
#include <gtest/gtest.h>

#include "core/time/clock.h"
#include "core/time/vblank.h"
#include "input/cards/memcard.h"
#include "input/sio/sio.h"
#include "tests/input/sio_test_util.h"
#include "tests/support/clock_fixture.h"

namespace {

class VblankCardHold : public ::testing::Test {
protected:
    void SetUp() override {
        sio_test_reset();
        const std::string dir = sio_temp_dir("vblank_hold");
        load_memory_cards(dir.c_str(), nullptr);
        clock_add_cycles(1);   // the clock knows its deadline from here on
    }
    void TearDown() override { clock_fixture_reset(); }

    // Sends bytes through the bus's order of events: sync, write, time.
    static void send(const char* bytes) {
        for (u8 b : hex_bytes(bytes)) {
            clock_sync_for_io();
            sio_register_write(SIO_DATA, b);
            clock_sync_for_io();
            clock_add_cycles(1300);
        }
    }
    static void run_to(u64 cycle) {
        while (clock_now() < cycle) clock_add_cycles((u32)std::min<u64>(cycle - clock_now(), 4096));
    }
};

TEST_F(VblankCardHold, HeldUntilTheTransactionEnds) {
    run_to(VBLANK_CYCLES_NTSC - 20000);
    sio_register_write(SIO_CTRL, CTRL_EXCHANGE);
    send("81 52 00 00");   // a read, stopped at its address
    ASSERT_TRUE(sio_card_transfer_active());
    run_to(VBLANK_CYCLES_NTSC + 100000);
    EXPECT_EQ(clock_get_vblank_count(), 0u) << "due, but held back";
    clock_schedule_next_event();
    EXPECT_EQ(next_event_deadline - cycle_counter, CLOCK_MAX_STEP) << "the held VBlank is no event every cycle";
    clock_sync_for_io();
    sio_register_write(SIO_CTRL, 0);   // select off ends the transaction
    clock_sync_for_io();               // the guest's next register access
    clock_add_cycles(1);
    EXPECT_EQ(clock_get_vblank_count(), 1u);
}

TEST_F(VblankCardHold, ReleasedAfterTenQuietFrames) {
    sio_register_write(SIO_CTRL, CTRL_EXCHANGE);
    send("81 52 00 00");
    const u64 last_byte = clock_now();
    run_to(last_byte + 10ull * VBLANK_CYCLES_NTSC - 20000);
    EXPECT_EQ(clock_get_vblank_count(), 0u);
    run_to(last_byte + 10ull * VBLANK_CYCLES_NTSC + 20000);
    EXPECT_GE(clock_get_vblank_count(), 1u);
}

TEST_F(VblankCardHold, PadExchangesDoNotHold) {
    run_to(VBLANK_CYCLES_NTSC - 20000);
    sio_register_write(SIO_CTRL, CTRL_EXCHANGE);
    send("01 42 00 00 00");
    run_to(VBLANK_CYCLES_NTSC + 1000);
    EXPECT_EQ(clock_get_vblank_count(), 1u);
}

}  // namespace
