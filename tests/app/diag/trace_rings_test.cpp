// The device rings behind the trace hooks: ring indexing, the device-event
// trace switch, the GPU timeline, and the memory-card recorders, the
// data-store match going through the real guest bus.
#include "app/crash/crash.h"
#include "app/diag/trace_rings.h"
#include "core/abi/cpu_context.h"
#include "core/bus/mem_diag.h"
#include "core/bus/memory.h"
#include "core/dispatch/dispatch.h"
#include "core/time/irq.h"
#include "diag/observers.h"
#include "diag/trace.h"
#include "platform/env.h"

#include <gtest/gtest.h>

namespace {
// The rings are not emptied between tests, so the tests measure from the count they find at the
// start. The trace switch and the interpreter flag are process-wide and are put back after each
// test.
class TraceRings : public testing::Test {
  protected:
    void SetUp() override { crash_install_writers(); }
    void TearDown() override {
        trace_devtrace_set_enabled(0);
        cpu_set_in_interpreter(false);
    }
};
}  // namespace

TEST_F(TraceRings, DeviceEventRingWrapsAndTagsTheMode) {
    const u64 start = trace_device_event_count();
    // The two interrupt registers, and the two PCs below, get different values so that a record
    // with swapped fields would fail.
    irq_stat = 0x5;
    irq_mask = 0x4;
    last_store_pc = 0x80011234;
    current_function_pc = 0x80011200;
    for (u32 i = 0; i <= DEVICE_EVENT_RING; ++i) trace_device_event_value(TRACE_KIND_DMA_KICK, 2, (s32)i);
    // The 65,537th event overwrites the entry of the first.
    EXPECT_EQ(trace_device_event_count(), start + DEVICE_EVENT_RING + 1);
    // The getter takes a running event number and returns whatever now occupies its slot. Numbers
    // start and start + DEVICE_EVENT_RING share one slot, so asking for the first event yields the
    // last, and seq tells them apart.
    const DeviceEventRecord last = trace_device_event_get(start);
    EXPECT_EQ(last.seq, start + DEVICE_EVENT_RING);
    EXPECT_EQ(last.detail, DEVICE_EVENT_RING);
    EXPECT_EQ(last.kind, TRACE_KIND_DMA_KICK);
    EXPECT_EQ(last.aux, 2);
    EXPECT_EQ(last.istat, 0x5u);
    EXPECT_EQ(last.imask, 0x4u);
    EXPECT_EQ(last.pc, 0x80011234u);
    EXPECT_EQ(last.func, 0x80011200u);
    EXPECT_EQ(last.ovl, 0u);
    EXPECT_EQ(last.mode, DEVICE_MODE_STATIC);

    // The mode is taken when the event is recorded. The shorter call below carries no detail
    // value, and the record then holds 0.
    cpu_set_in_interpreter(true);
    trace_device_event(TRACE_KIND_IRQ_DELIVER, 7);
    const DeviceEventRecord interp = trace_device_event_get(trace_device_event_count() - 1);
    EXPECT_EQ(interp.mode, DEVICE_MODE_INTERP);
    EXPECT_EQ(interp.detail, 0u);
    // TearDown does not touch the interrupt registers, so they are cleared here.
    irq_stat = irq_mask = 0;
}

// The events come in through irq_raise, which shows that the hook is wired and that the switch
// gates it. The second raise repeats a source that nothing has acknowledged, and it is still
// recorded.
TEST_F(TraceRings, DeviceEventTraceRecordsOnlyWhileOn) {
    const u64 start = trace_devtrace_count();
    irq_raise(IRQ_CDROM, 0x33);
    EXPECT_EQ(trace_devtrace_count(), start) << "off at start";
    trace_devtrace_set_enabled(1);
    irq_raise(IRQ_CDROM, 0x33);
    ASSERT_EQ(trace_devtrace_count(), start + 1);
    const DevtraceRecord r = trace_devtrace_get(start);
    EXPECT_EQ(r.seq, start);
    EXPECT_EQ(r.source, (u32)IRQ_CDROM);
    EXPECT_EQ(r.detail, 0x33u);
    irq_stat = 0;
}

// Either setting is enough to arm the trace, and an off value in one does not veto the other: "0"
// with "yes" arms. "0x" counts as off, like "0".
TEST_F(TraceRings, DeviceEventTraceArmingFromTheSettings) {
    struct Case {
        const char* parity;   // null: unset
        const char* devtrace;
        bool armed;
    };
    const Case cases[] = {
        {nullptr, nullptr, false}, {"", "", false}, {"0", "0", false}, {"0x", nullptr, false},
        {"1", nullptr, true},      {nullptr, "1", true}, {"0", "yes", true},
    };
    for (const Case& c : cases) {
        // Starting from off makes the flag after the call the result of this case alone.
        trace_devtrace_set_enabled(0);
        env_unset("PSX_PARITY_TRACE");
        env_unset("PSX_DEVTRACE");
        if (c.parity) env_set("PSX_PARITY_TRACE", c.parity);
        if (c.devtrace) env_set("PSX_DEVTRACE", c.devtrace);
        testing::internal::CaptureStdout();
        const bool armed = trace_devtrace_arm_from_settings();
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string what = std::string(c.parity ? c.parity : "(unset)") + "/" + (c.devtrace ? c.devtrace : "(unset)");
        EXPECT_EQ(armed, c.armed) << what;
        EXPECT_EQ(trace_devtrace_on, c.armed) << what;
        EXPECT_EQ(out, c.armed ? "corvane: device-event trace ARMED\n" : "") << what;
    }
    // The fixture does not unset these two, so a value left here would reach later tests.
    env_unset("PSX_PARITY_TRACE");
    env_unset("PSX_DEVTRACE");
}

TEST_F(TraceRings, GpuTimelineKeepsTheCommittedCycle) {
    const u64 start = trace_gpu_timeline_count();
    // With 1000 committed and 24 batched cycles the record must say 1000, not 1024.
    cycle_counter = 1000;
    cycle_batch = 24;   // batched cycles are not part of the timeline's clock
    trace_gpu_timeline_event(9, (i32)(16 << 16 | 32), (i32)(8 << 16 | 64));
    cycle_batch = 0;
    ASSERT_EQ(trace_gpu_timeline_count(), start + 1);
    const GpuTimelineRecord r = trace_gpu_timeline_get(start);
    EXPECT_EQ(r.cycle, 1000u);
    EXPECT_EQ(r.kind, 9);
    EXPECT_EQ(r.a, 16u << 16 | 32);
    EXPECT_EQ(r.b, 8u << 16 | 64);
}

// This is a list that fills up, not a ring: once it holds CARD_COMMAND_LIST entries, later
// commands are dropped and the old ones stay.
TEST_F(TraceRings, CardCommandListKeepsTheFirst32) {
    u8 frame[128];
    for (u32 i = 0; i < sizeof frame; ++i) frame[i] = (u8)(0xA0 + i);
    const u32 before = trace_card_command_count();
    // Filling starts at the current count because earlier entries cannot be removed. Odd entries
    // pass a frame and even ones pass null, which covers both paths.
    for (u32 i = before; i < CARD_COMMAND_LIST; ++i) trace_card_command_summary(1, 'R', (u16)i, 0x5A, 3, i % 2 ? frame : nullptr);
    ASSERT_EQ(trace_card_command_count(), CARD_COMMAND_LIST);
    const CardCommandSummary last = trace_card_command_get(CARD_COMMAND_LIST - 1);
    trace_card_command_summary(0, 'R', 999, 0, 0, frame);   // the 33rd
    EXPECT_EQ(trace_card_command_count(), CARD_COMMAND_LIST);
    const CardCommandSummary still = trace_card_command_get(CARD_COMMAND_LIST - 1);
    EXPECT_EQ(still.seq, last.seq);
    EXPECT_EQ(still.sector, CARD_COMMAND_LIST - 1);
    EXPECT_EQ(still.command, 'R');
    EXPECT_EQ(still.data[0], 0xA0) << "31 is odd: the frame was passed";
    // The frame counts up from 0xA0, so byte 15 is 0xAF; checking both ends shows that the first
    // 16 bytes were copied in order.
    EXPECT_EQ(still.data[15], 0xAF);
    // Entry 0 was written by this loop only if the list was empty on entry; otherwise its content
    // is unknown here.
    if (before == 0) {
        EXPECT_EQ(trace_card_command_get(0).data[0], 0) << "no frame: zeros";
    }
}

TEST_F(TraceRings, CardDataStoreMatchesTheLowByteOnce) {
    mem_reset_with_blank_bios();
    const u64 start = trace_card_data_store_count();
    last_store_pc = 0x80012340;
    // Arms a single match on the byte 0x5A; the state 11, index 7 and slot 1 are only carried
    // along into the record.
    trace_card_arm_data_store(0x5A, 11, 7, 1);
    EXPECT_TRUE(mem_observers_armed & MEM_OBS_CARD_DATA) << "the bus watches stores while armed";
    // 0x5A sits in the high byte here, so this store must neither match nor disarm.
    mem_write16(0x80001000, 0x5A00);   // low byte 0x00
    EXPECT_EQ(trace_card_data_store_count(), start);
    // 0x015A matches by its low byte alone, and the record keeps the full 16-bit value.
    mem_write16(0x80001002, 0x015A);
    ASSERT_EQ(trace_card_data_store_count(), start + 1);
    const CardDataStoreRecord r = trace_card_data_store_get(start);
    EXPECT_EQ(r.seq, start);
    // The mask drops the segment bits, so the check holds whether the bus reports the guest or the
    // physical address: 0x80001002 becomes 0x1002.
    EXPECT_EQ(r.address & 0x1FFFFF, 0x1002u);
    EXPECT_EQ(r.value, 0x015Au);
    EXPECT_EQ(r.size, 2);
    EXPECT_EQ(r.state, 11);
    EXPECT_EQ(r.data_index, 7);
    EXPECT_EQ(r.slot, 1);
    EXPECT_EQ(r.pc, 0x80012340u);
    EXPECT_FALSE(trace_card_data_store_armed());
    EXPECT_FALSE(mem_observers_armed & MEM_OBS_CARD_DATA) << "disarmed after the match";
    mem_write16(0x80001004, 0x015A);
    EXPECT_EQ(trace_card_data_store_count(), start + 1) << "only once";
    // Calls the hook directly, past the bus; with nothing armed it returns 0 even though the byte
    // would match.
    EXPECT_EQ(trace_card_data_store(0x1006, 0x5A, 1), 0);
}

// There is no fixture here, so the test saves and restores the pointer itself. With no context
// registered the return address reads as 0.
TEST(TraceRegistration, RegisteredReturnAddress) {
    CpuContext* saved = trace_cpu_context;
    trace_cpu_context = nullptr;
    EXPECT_EQ(trace_registered_ra(), 0u);
    CpuContext ctx = {};
    ctx.gpr[GPR_RA] = 0x80045678;
    trace_cpu_context = &ctx;
    EXPECT_EQ(trace_registered_ra(), 0x80045678u);
    // ctx lives on this stack frame, so the global must stop pointing at it before the test
    // returns.
    trace_cpu_context = saved;
}
