// The idle skip's bounds with the machine's devices: a skip ends at the
// next event of every device whose interrupt I_MASK lets through (root
// counters, CD-ROM, DMA, SIO0, SPU sample clock), on that event's cycle and
// not one later, and runs past it when the line is masked.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/abi/cpu_context.h"
#include "core/bus/memory.h"
#include "core/time/charge.h"
#include "core/time/clock.h"
#include "core/time/idle_skip.h"
#include "core/time/irq.h"
#include "core/time/vblank.h"
#include "devices/dma.h"
#include "devices/timers.h"
#include "disc_audio/cdrom/cdrom.h"
#include "disc_audio/spu/spu.h"
#include "input/sio/sio.h"
#include "platform/switches.h"
#include "tests/support/clock_fixture.h"

namespace {

constexpr u32 SITE = 0x80010040;

void no_pump(void) {}

struct DeviceCase {
    const char* what;
    u32 line;              // its interrupt line
    bool raises_at_event;  // the event itself raises the line
    void (*arm)(void);     // gives the device an event well before the VBlank
    u32 (*cycles_to_event)(u32 irq_mask);   // the device's own answer
};

const DeviceCase k_devices[] = {
    {"root counter 0 at its target", IRQ_TIMER0, true,
     [] {
         timer_register_write(0x1F801108, 3000);
         timer_register_write(0x1F801104, TIMER_MODE_RESET_AT_TARGET | TIMER_MODE_IRQ_AT_TARGET | TIMER_MODE_REPEAT);
     },
     timer_cycles_to_event},
    {"the CD-ROM drive's answer to GetStat", IRQ_CDROM, true,
     [] {
         cdrom_set_speed_divisor(1);
         cdrom_mount_disc("");   // no disc: the drive still answers
         cdrom_write_register(0x1F801800, 1);
         cdrom_write_register(0x1F801802, 0x1F);   // every drive interrupt enabled
         cdrom_write_register(0x1F801800, 0);
         cdrom_write_register(0x1F801801, 0x01);   // GetStat
     },
     cdrom_cycles_to_next_event},
    {"a GPU block transfer's completion", IRQ_DMA, true,
     [] {
         dma_reset();
         dma_register_write_word(0x1F8010F0, 0x0FEDCBA9);   // every channel on
         dma_register_write_word(0x1F8010F4, 0x00840000);   // master and channel 2 interrupts
         dma_register_write_word(0x1F8010A0, 0x00100000);
         dma_register_write_word(0x1F8010A4, 0x00200010);   // 32 blocks of 16 words
         dma_register_write_word(0x1F8010A8, 0x01000201);   // from RAM, block sync, start
     },
     dma_cycles_to_completion},
    {"a byte sent to the pad port", IRQ_SIO0, false,
     [] {
         sio_reset();
         sio_register_write(0x1F80104A, 0x1003);   // TX on, port 1 selected, ACK interrupt
         sio_register_write(0x1F801040, 0x01);
     },
     sio_cycles_to_next_event},
    {"the SPU's next sample", IRQ_SPU, false,
     [] {
         runtime_switches.spu_sample_events = true;
         clock_set_spu_sample_callback(no_pump);
         spu_write_register(0x1F801DAA, 0x8040);   // SPU on, its interrupt enabled
     },
     [](u32 irq_mask) { return (irq_mask & (1u << IRQ_SPU)) ? clock_cycles_to_spu_sample() : CLOCK_NO_EVENT; }},
};

class IdleSkipBounds : public ::testing::TestWithParam<DeviceCase> {
protected:
    CpuContext ctx;
    bool saved_spu_events = runtime_switches.spu_sample_events;
    void SetUp() override {
        std::memset(&ctx, 0, sizeof ctx);
        ctx.pending_load_reg = CPU_NO_REG;
        mem_set_cop0_status_ref(&ctx.cop0[COP0_STATUS]);
    }
    void TearDown() override {
        clock_set_idle_skip(false);
        runtime_switches.spu_sample_events = saved_spu_events;
        clock_fixture_reset();
        mem_set_cop0_status_ref(nullptr);
    }
    // A wait loop of one cycle polled until its pattern is confirmed; then
    // the cycles the next check skips, with the device's own distance to
    // its event just before that check in *event.
    u64 skip_with_mask(const DeviceCase& c, u32 mask, u32* event) {
        clock_fixture_reset();
        clock_set_idle_skip(true);
        clock_charge(1);
        c.arm();
        irq_mask = mask;
        clock_sync_for_io();
        clock_idle_skip_reset(cycle_counter);
        for (int i = 0; i < 5; ++i) {
            clock_charge(1);
            clock_idle_skip_check(&ctx, SITE);
        }
        clock_charge(1);
        clock_sync_for_io();
        *event = c.cycles_to_event(1u << c.line);
        EXPECT_LT(*event, clock_cycles_to_vblank()) << c.what << ": the event comes before the VBlank";
        const u64 before = cycle_counter;
        clock_idle_skip_check(&ctx, SITE);
        return cycle_counter - before;
    }
};

TEST_P(IdleSkipBounds, SkipStopsOnTheDevicesNextEventWhenItsLineIsUnmasked) {
    const DeviceCase& c = GetParam();
    u32 event = 0;
    const u64 skips = clock_idle_skip_stats().skips;
    const u64 skipped = skip_with_mask(c, 1u << c.line, &event);
    EXPECT_EQ(clock_idle_skip_stats().skips, skips + 1) << c.what;
    EXPECT_GT(event, 1u) << c.what;
    EXPECT_EQ(skipped, event) << c.what;
    if (c.raises_at_event) {
        EXPECT_NE(irq_stat & (1u << c.line), 0u) << c.what << ": the event raised its line";
    }

    const u64 masked = skip_with_mask(c, 0, &event);
    EXPECT_GT(masked, (u64)event) << c.what << ": with the line masked the skip goes on to the VBlank";
}

std::string device_name(const ::testing::TestParamInfo<DeviceCase>& info) {
    static const char* const names[] = {"Timer", "Cdrom", "Dma", "Sio", "Spu"};
    return names[info.index];
}
INSTANTIATE_TEST_SUITE_P(Devices, IdleSkipBounds, ::testing::ValuesIn(k_devices), device_name);

}  // namespace
