// The parity trace: arming from the settings, the watch list, the store
// overlap rule, following one thread or all, and the trigger that stops it.
#include "app/crash/crash.h"
#include "app/diag/parity_trace.h"
#include "core/bus/mem_diag.h"
#include "diag/observers.h"
#include "diag/trace.h"
#include "platform/env.h"

#include <gtest/gtest.h>
#include <map>

namespace {

// Guest words the trace reads through the context's bus read.
std::map<u32, u32> s_words;
// Lookup is by exact address, with no segment folding, so each key in the map must be spelled the
// way the trace asks for it: 0x108 bare, the cell and the blocks with the 0x80000000 prefix. A
// missing key reads as 0 and is not inserted.
u32 read_word(u32 address) {
    auto it = s_words.find(address);
    return it == s_words.end() ? 0 : it->second;
}

constexpr u32 CELL = 0x800000F0, TCB_A = 0x80001000, TCB_B = 0x80001100;

// The trace and its settings are process-wide, so both are cleared before and after each test; a
// test that arms the trace would otherwise leave it running for the next one.
class Parity : public testing::Test {
  protected:
    void SetUp() override {
        crash_install_writers();
        trace_parity_reset();
        // The trace finds the current thread by a chain of reads: 0x108 gives CELL, and CELL gives
        // the address of the current block. The words at TCB_A + 136 and TCB_A + 0 are the two
        // block words a record copies, and 0x80010000 is the watched word.
        s_words = {{0x108, CELL}, {CELL, TCB_A}, {TCB_A + 136, 0x80020000}, {TCB_A, 0x4000}, {0x80010000, 0x11111111}};
        for (const char* v : {"PSX_PARITY_TRACE", "PSX_PARITY_TCB", "PSX_PARITY_TRIGGER", "PSX_PARITY_WATCH"}) env_unset(v);
    }
    void TearDown() override {
        trace_parity_reset();
        for (const char* v : {"PSX_PARITY_TRACE", "PSX_PARITY_TCB", "PSX_PARITY_TRIGGER", "PSX_PARITY_WATCH"}) env_unset(v);
    }
    // Returns what arming printed and passes its result out through the pointer. The capture must
    // end before the next one starts, since googletest allows one stdout capturer at a time.
    std::string arm_from_settings(bool* armed) {
        testing::internal::CaptureStdout();
        *armed = trace_parity_arm_from_settings();
        return testing::internal::GetCapturedStdout();
    }
};

}  // namespace

TEST_F(Parity, ArmingFromTheSettings) {
    // The unset case has to come first, because the loop never unsets the variable again. "0yes"
    // shows that text after a leading 0 does not switch the trace on.
    for (const char* off : {(const char*)nullptr, "", "0", "0yes"}) {
        if (off) env_set("PSX_PARITY_TRACE", off);
        // Starts at the opposite of the expected result, so the check fails if the call leaves it
        // unwritten.
        bool armed = true;
        EXPECT_EQ(arm_from_settings(&armed), "") << (off ? off : "(unset)");
        EXPECT_FALSE(armed);
        EXPECT_FALSE(trace_parity_is_enabled());
    }
    // With only the switch set, the block, the trigger and the six watches come from the built-in
    // defaults; slots 0 and 5 check both ends of that list.
    env_set("PSX_PARITY_TRACE", "1");
    bool armed = false;
    EXPECT_EQ(arm_from_settings(&armed), "corvane: parity trace ARMED tcb=0xA000E35C trigger=0x800CD3F8 (6 watch)\n");
    EXPECT_TRUE(armed);
    EXPECT_TRUE(trace_parity_is_enabled());
    EXPECT_TRUE(mem_observers_armed & MEM_OBS_PARITY);
    EXPECT_EQ(trace_parity_watch_slot(0).address, 0x801FEB78u);
    EXPECT_EQ(trace_parity_watch_slot(5).address, 0x800200F4u);

    env_set("PSX_PARITY_TCB", "0");
    env_set("PSX_PARITY_TRIGGER", "0x80001234zz");   // read up to the first character that does not fit
    // Empty fields are skipped and take no slot, so four fields give two watches.
    env_set("PSX_PARITY_WATCH", ",0x80010000,,010");
    EXPECT_EQ(arm_from_settings(&armed), "corvane: parity trace ARMED tcb=0x00000000 trigger=0x80001234 (2 watch)\n");
    EXPECT_EQ(trace_parity_watch_count(), 2);
    EXPECT_EQ(trace_parity_watch_slot(0).address, 0x80010000u);
    EXPECT_EQ(trace_parity_watch_slot(1).address, 8u) << "a leading 0 reads octal";
    // A list that is set but holds no number gives zero watches; it does not fall back to the six
    // defaults.
    env_set("PSX_PARITY_WATCH", ",");
    EXPECT_EQ(arm_from_settings(&armed), "corvane: parity trace ARMED tcb=0x00000000 trigger=0x80001234 (0 watch)\n");
}

TEST_F(Parity, WatchListParsing) {
    // The parser gets no length, so the output array must have PARITY_WATCH_SLOTS entries. Surplus
    // numbers are dropped: eight in the text give the first six.
    struct Case {
        const char* text;
        std::vector<u32> want;
    };
    const Case cases[] = {
        {",5,,0x10", {5, 16}},
        {",", {}},
        {"", {}},
        {"1,2,3,4,5,6,7,8", {1, 2, 3, 4, 5, 6}},
        {"0x80010000,", {0x80010000}},
    };
    for (const Case& c : cases) {
        u32 out[PARITY_WATCH_SLOTS] = {};
        const int n = trace_parity_parse_watch(c.text, out);
        EXPECT_EQ(std::vector<u32>(out, out + n), c.want) << c.text;
    }
}

// A store hits when its bytes meet the four bytes of the watched word, compared without the
// segment bits. The word at W-2 covers 0xFFFE to 0x10001 and so touches W and W+1, while the word
// at W+4 starts one byte past the end.
TEST_F(Parity, StoresUpdateTheOverlappingWatches) {
    const u32 w = 0x80010000;
    struct Case {
        const char* what;
        u32 address, size;
        bool hits;
    };
    const Case cases[] = {
        {"word on the word", 0x00010000, 4, true},
        {"halfword at W+2", 0x00010002, 2, true},
        {"byte at W+3", 0x00010003, 1, true},
        {"word at W+4", 0x00010004, 4, false},
        {"byte at W-1", 0x0000FFFF, 1, false},
        {"word at W-2 reaches in", 0x0000FFFE, 4, true},
        {"other segment, same word", 0xA0010000, 1, true},
        {"size 0 counts as a byte", 0x00010003, 0, true},
    };
    u32 pc = 0x80030000;
    for (const Case& c : cases) {
        // Arming again clears the slot's writer, so a miss reads 0 and not the previous case's
        // hit.
        trace_parity_arm(0, 0, 136, 0, &w, 1);
        trace_parity_set_enabled(1);
        // Each case stores from its own PC, so a value left over from an earlier case cannot pass
        // for a hit.
        trace_parity_note_store(c.address, c.size, ++pc);
        EXPECT_EQ(trace_parity_watch_slot(0).writer_pc, c.hits ? pc : 0u) << c.what;
    }
    // A store that overlaps two watches updates both.
    const u32 two[2] = {0x80010000, 0x80010004};
    // The trace is still enabled from the loop, and arming does not turn it off. The store below
    // covers 0x10002 to 0x10005, two bytes in each watched word.
    trace_parity_arm(0, 0, 136, 0, two, 2);
    trace_parity_note_store(0x00010002, 4, 0x80031234);
    EXPECT_EQ(trace_parity_watch_slot(0).writer_pc, 0x80031234u);
    EXPECT_EQ(trace_parity_watch_slot(1).writer_pc, 0x80031234u);
    // Nothing while disabled.
    trace_parity_set_enabled(0);
    trace_parity_note_store(0x00010000, 4, 0x80039999);
    EXPECT_EQ(trace_parity_watch_slot(0).writer_pc, 0x80031234u);
}

TEST_F(Parity, RecordsFollowOneThreadOrAll) {
    const u32 w = 0x80010000;
    // 136 and 0 are byte offsets into the followed block; they select the words that end up in
    // tcb_word_a and tcb_word_b.
    trace_parity_arm(TCB_A, 0, 136, 0, &w, 1);
    trace_parity_set_enabled(1);
    // Arming does not rewind the record count, so positions are taken relative to this start.
    const u64 start = trace_parity_count();
    trace_parity_note_store(0x10000, 4, 0x80012000);   // before any record: writer tcb unknown
    trace_parity_record_event(PARITY_DISPATCH, 0x80015000, 0x80015100, 0x801FFF00, 0x80015000, read_word);
    ASSERT_EQ(trace_parity_count(), start + 1);
    ParityTraceRecord r = trace_parity_get(start);
    EXPECT_EQ(r.kind, (u32)PARITY_DISPATCH);
    EXPECT_EQ(r.current_tcb, TCB_A);
    EXPECT_EQ(r.pc, 0x80015000u);
    EXPECT_EQ(r.ra, 0x80015100u);
    EXPECT_EQ(r.sp, 0x801FFF00u);
    EXPECT_EQ(r.tcb_word_a, 0x80020000u) << "the followed block's saved PC";
    EXPECT_EQ(r.tcb_word_b, 0x4000u) << "its status word";
    EXPECT_EQ(r.watch_value[0], 0x11111111u);
    // Only one watch is armed, and the unused slots of a record hold 0.
    EXPECT_EQ(r.watch_value[1], 0u);
    EXPECT_EQ(r.watch_writer_pc[0], 0x80012000u);

    // Another thread is current: nothing is recorded, but it is the writer
    // thread of later stores.
    s_words[CELL] = TCB_B;
    trace_parity_record_event(PARITY_YIELD, 0x80016000, 0, 0, TCB_B, read_word);
    EXPECT_EQ(trace_parity_count(), start + 1);
    // The store hook is given no reader, so the writer thread is the one seen at the last event,
    // even though that event was filtered out.
    trace_parity_note_store(0x10000, 4, 0x80012004);
    EXPECT_EQ(trace_parity_watch_slot(0).writer_tcb, TCB_B);

    // Following no block records every thread, with zero block words.
    trace_parity_arm(0, 0, 136, 0, &w, 1);
    trace_parity_record_event(PARITY_YIELD, 0x80016000, 0, 0, TCB_B, read_word);
    ASSERT_EQ(trace_parity_count(), start + 2);
    r = trace_parity_get(start + 1);
    EXPECT_EQ(r.current_tcb, TCB_B);
    // TCB_B is current here, yet the words stay 0: they are read from the followed block, not from
    // the current one.
    EXPECT_EQ(r.tcb_word_a, 0u);
    EXPECT_EQ(r.tcb_word_b, 0u);
    EXPECT_EQ(r.watch_writer_pc[0], 0u) << "arming cleared the writer records";

    // No reader, no record.
    trace_parity_record_event(PARITY_DISPATCH, 0, 0, 0, 0, nullptr);
    EXPECT_EQ(trace_parity_count(), start + 2);
}

// The event that reaches the trigger is still written, with its kind changed from PARITY_DISPATCH
// to PARITY_TRIGGER, and only then does the trace stop. The last record therefore shows the state
// at the trigger.
TEST_F(Parity, TriggerIsRecordedAndStopsTheTrace) {
    const u32 w = 0x80010000;
    trace_parity_arm(0, 0x800CD3F8, 136, 0, &w, 1);
    trace_parity_set_enabled(1);
    const u64 start = trace_parity_count();
    trace_parity_record_event(PARITY_DISPATCH, 0x80015000, 0, 0, 0x80015000, read_word);
    trace_parity_record_event(PARITY_DISPATCH, 0x800CD3F8, 0, 0, 0x800CD3F8, read_word);
    ASSERT_EQ(trace_parity_count(), start + 2);
    EXPECT_EQ(trace_parity_get(start).kind, (u32)PARITY_DISPATCH);
    EXPECT_EQ(trace_parity_get(start + 1).kind, (u32)PARITY_TRIGGER);
    EXPECT_TRUE(trace_parity_stopped());
    EXPECT_FALSE(mem_observers_armed & MEM_OBS_PARITY) << "the bus stops feeding stores";
    // After the stop both entry points do nothing, even when called directly and not through the
    // bus: the count stays at two and the slot keeps no writer.
    trace_parity_record_event(PARITY_DISPATCH, 0x80015000, 0, 0, 0x80015000, read_word);
    trace_parity_note_store(0x10000, 4, 0x80012000);
    EXPECT_EQ(trace_parity_count(), start + 2);
    EXPECT_EQ(trace_parity_watch_slot(0).writer_pc, 0u);
}
