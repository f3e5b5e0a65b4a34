// The lockstep recorder: a recorded run's bus operations answer a replay's
// reads and check its writes; every way a replay can differ is reported.
#include <gtest/gtest.h>

#include "core/abi/cpu_context.h"
#include "core/bus/memory.h"
#include "core/cpu/lockstep.h"
#include "core/time/irq.h"
#include "tests/support/guest_machine.h"

namespace {

// Records a short run of bus reads and writes, then replays it and compares. In a replay the reads
// are answered from the recording and the writes are checked against it without reaching memory. A
// session goes from begin_record to end_record and from begin_replay to end_replay, and a finished
// recording serves several replays. The recorder is global state, so the fixture aborts what is in
// progress before and after each test.
constexpr u32 DATA = 0x80100000, I_MASK_REG = 0x1F801074;

struct ReplayEnd {
    bool ok;
    // The fields are signed, so a guest address such as 0x80100000 comes back negative and is cast
    // to u32 before it is compared.
    i32 replayed, kind, pc, address, expected, actual;
};

ReplayEnd end_replay(void) {
    ReplayEnd r{};
    r.ok = cpu_lockstep_end_replay(&r.replayed, &r.kind, &r.pc, &r.address, &r.expected, &r.actual);
    return r;
}

class Lockstep : public ::testing::Test {
protected:
    GuestMachine m;
    void SetUp() override {
        m.reset("lockstep");
        cpu_lockstep_abort();
    }
    void TearDown() override { cpu_lockstep_abort(); }
    // The reference run: a device read, a RAM read, two stores.
    void reference(u32 second_store = 0xBEEF) {
        (void)mem_read32(I_MASK_REG);
        (void)mem_read16(DATA);
        mem_write32(DATA + 4, 0x1234);
        // The cast keeps the low byte, so the default 0xBEEF stores the same 0xEF that the replays
        // pass.
        mem_write8(DATA + 9, (u8)second_store);
    }
    void record(void) {
        ASSERT_TRUE(cpu_lockstep_begin_record());
        reference();
        // Starting at -1 shows that end_record wrote the 0 checked below.
        i32 count = 0, interrupted = -1;
        ASSERT_TRUE(cpu_lockstep_end_record(&count, &interrupted));
        EXPECT_EQ(count, 4);
        EXPECT_EQ(interrupted, 0);
    }
};

TEST_F(Lockstep, ReplayAnswersReadsFromTheRecordingAndPerformsNoWrites) {
    irq_mask = 0x5;
    m.poke(DATA, {0x0000AAAA});
    record();
    // Both sources are changed after the recording, so a replay that read the live machine would
    // give 0x7F and 0xBBBB. The second word poked below clears the 0x1234 stored by the recorded
    // run.
    irq_mask = 0x7F;
    m.poke(DATA, {0x0000BBBB, 0});
    ASSERT_TRUE(cpu_lockstep_begin_replay());
    EXPECT_EQ(mem_read32(I_MASK_REG), 0x5u) << "the device register as it was recorded";
    EXPECT_EQ(mem_read16(DATA), 0xAAAAu);
    mem_write32(DATA + 4, 0x1234);
    mem_write8(DATA + 9, 0xEF);
    const ReplayEnd r = end_replay();
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.replayed, 4);
    EXPECT_EQ(r.kind, LOCKSTEP_DIVERGE_NONE);
    EXPECT_EQ(m.peek(DATA + 4), 0u) << "replayed writes are compared, not made";
    // A recording may be replayed again.
    ASSERT_TRUE(cpu_lockstep_begin_replay());
    reference(0xEF);
    EXPECT_TRUE(end_replay().ok);
}

TEST_F(Lockstep, EachDivergenceIsReportedAsItsKind) {
    record();
    struct Case {
        const char* what;
        void (*replay)(void);
        i32 replayed, kind;
        // Expected holds what the replay asked for and actual what was recorded. In the first row
        // the replay reads DATA while the recording has I_MASK_REG.
        u32 address, expected, actual;
    } cases[] = {
        {"a read of another address",
         [] { (void)mem_read32(DATA); },
         0, LOCKSTEP_DIVERGE_READ, DATA, DATA, I_MASK_REG},
        {"a read of another width",
         [] { (void)mem_read32(I_MASK_REG); (void)mem_read32(DATA); },
         1, LOCKSTEP_DIVERGE_READ, DATA, DATA, DATA},
        {"a write where a read was recorded",
         [] { (void)mem_read32(I_MASK_REG); mem_write16(DATA, 1); },
         1, LOCKSTEP_DIVERGE_WRITE, DATA, DATA, DATA},
        {"the same writes, one value differs",
         [] {
             (void)mem_read32(I_MASK_REG);
             (void)mem_read16(DATA);
             // A differing value does not stop the replay: the four operations are all counted,
             // and the mismatch is reported at this write's address.
             mem_write32(DATA + 4, 0x1235);
             mem_write8(DATA + 9, 0xEF);
         },
         4, LOCKSTEP_DIVERGE_WRITE_VALUE, DATA + 4, 0x1235, 0x1234},
        {"fewer operations than recorded",
         [] { (void)mem_read32(I_MASK_REG); },
         1, LOCKSTEP_DIVERGE_NONE, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The rows share the one recording made above, so a replay that diverged must leave it
        // usable for the next.
        ASSERT_TRUE(cpu_lockstep_begin_replay()) << c.what;
        c.replay();
        const ReplayEnd r = end_replay();
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_EQ(r.replayed, c.replayed) << c.what;
        // The last row fails with no divergence kind, so a caller must look at the returned flag
        // and not at the kind alone.
        EXPECT_EQ(r.kind, c.kind) << c.what;
        EXPECT_EQ((u32)r.address, c.address) << c.what;
        EXPECT_EQ((u32)r.expected, c.expected) << c.what;
        EXPECT_EQ((u32)r.actual, c.actual) << c.what;
        EXPECT_EQ(r.pc, 0) << c.what;
    }
    // More operations than recorded: overran, no divergence kind.
    ASSERT_TRUE(cpu_lockstep_begin_replay());
    reference(0xEF);
    // The four recorded operations are used up by now. The fifth has nothing to answer it and
    // makes the replay fail.
    EXPECT_EQ(mem_read32(DATA), 0u) << "a read past the end gives 0";
    const ReplayEnd r = end_replay();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.kind, LOCKSTEP_DIVERGE_NONE);
}

TEST_F(Lockstep, RecordingHoldsAtMost65536Operations) {
    ASSERT_TRUE(cpu_lockstep_begin_record());
    // Calling the hook directly fills the recording without touching RAM. Exactly LOCKSTEP_MAX_OPS
    // entries fit.
    for (i32 i = 0; i < LOCKSTEP_MAX_OPS; ++i) cpu_lockstep_on_write(DATA, 4, (u32)i);
    i32 count = 0;
    EXPECT_TRUE(cpu_lockstep_end_record(&count, nullptr));
    EXPECT_EQ(count, LOCKSTEP_MAX_OPS);
    ASSERT_TRUE(cpu_lockstep_begin_replay());
    cpu_lockstep_abort();

    ASSERT_TRUE(cpu_lockstep_begin_record());
    // The condition <= makes one entry more than fits. The count stays at the maximum, so the
    // false result is what reveals the overflow.
    for (i32 i = 0; i <= LOCKSTEP_MAX_OPS; ++i) cpu_lockstep_on_read(DATA, 4, (u32)i);
    EXPECT_FALSE(cpu_lockstep_end_record(&count, nullptr));
    EXPECT_EQ(count, LOCKSTEP_MAX_OPS);
    EXPECT_FALSE(cpu_lockstep_begin_replay()) << "an overflowed recording cannot be replayed";
}

TEST_F(Lockstep, SessionsRefuseWhatTheirStateDoesNotAllow) {
    // With no session open both calls return false, and null is accepted for the results.
    EXPECT_FALSE(cpu_lockstep_end_record(nullptr, nullptr));
    EXPECT_FALSE(cpu_lockstep_end_replay(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(cpu_lockstep_begin_record());
    EXPECT_FALSE(cpu_lockstep_begin_record());
    EXPECT_FALSE(cpu_lockstep_begin_replay());
    // Accesses the bus leaves out: nested handlers and suspended recording.
    lockstep_suspend = 1;
    // The store is made while recording is suspended, so it adds no entry and the count below is
    // 0.
    mem_write32(DATA, 1);
    lockstep_suspend = 0;
    cpu_lockstep_note_interrupt();
    cpu_lockstep_mark_unusable();   // a store with the cache isolated
    i32 count = -1, interrupted = 0;
    // The recording is refused, yet the count and the interrupt flag are still filled in. Their
    // starting values differ from the expected ones to show it.
    EXPECT_FALSE(cpu_lockstep_end_record(&count, &interrupted));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(interrupted, 1);
    EXPECT_FALSE(cpu_lockstep_begin_replay()) << "an unusable recording";
    cpu_lockstep_abort();
    // After an abort both flags read 0, so neither recording nor replay is left active.
    EXPECT_EQ(lockstep_mode, 0);
    EXPECT_EQ(lockstep_replay_active, 0);
}

}  // namespace
