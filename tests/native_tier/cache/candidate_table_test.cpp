// The candidate table over real guest RAM and the bus: registration, the
// validity check and its counters, the code shape of assembled fixtures,
// blacklisting, the indexes, the negative cache and its generations.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/bus/code_validity.h"
#include "core/bus/memory.h"
#include "core/dispatch/native_port.h"
#include "native_tier/cache/candidate_internal.h"
#include "native_tier/cache/candidate_table.h"
#include "native_tier/native_port_install.h"
#include "platform/hash_crc32.h"

namespace {

constexpr u32 BASE = 0x00012000;   // RAM offset of the fixtures
// Fixture offsets in code_shapes.bin.
constexpr u32 PLAIN = 0x000, LIKELY = 0x040, COP_BRANCH = 0x080, SLOT_BRANCH = 0x0C0, REGIMM_LIKELY = 0x100,
              ALL_BRANCHES = 0x140;

// Registration needs a function address, but the tests below never run a candidate's code, so an
// empty body will do.
void native_fn(CpuContext*) {}

// Guest RAM, the candidate table and the installed port are global, so each test starts from a
// reset and leaves one behind. Only the fixture bytes are kept per object. Tests that need real
// instructions skip themselves when those bytes are absent; the others use addresses and lengths
// alone.
class CandidateTable : public ::testing::Test {
protected:
    void SetUp() override {
        mem_reset_with_blank_bios();
        native_candidates_reset();
        // Entry lookups answer false until the table is told that the guest has booted, as
        // EntryBitsAndPageLists shows.
        native_candidates_set_booted(true);
        // The port carries the bus's stores to the native tier. The tests on blacklisting and on
        // the write generation depend on it.
        native_tier_install_port();
        shapes_ = load_shapes();
        // Copies straight into RAM and not through the bus, so placing the fixtures does not count
        // as a store. It must follow the memory reset above.
        std::memcpy(mem_get_ram() + BASE, shapes_.data(), shapes_.size());
    }
    void TearDown() override {
        // Disconnects the bus from the tier before the table is emptied, so stores made by later
        // tests do not reach it.
        native_install_port(nullptr);
        native_candidates_reset();
    }
    static std::vector<u8> load_shapes() {
        std::vector<u8> bytes;
#ifdef CORVANE_CODE_SHAPES_BIN
        if (std::FILE* f = std::fopen(CORVANE_CODE_SHAPES_BIN, "rb")) {
            bytes.resize(0x200);
            // The second resize trims the buffer to what was actually read, so a short file shows
            // as a small size and have_shapes() refuses it.
            bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
            std::fclose(f);
        }
#endif
        return bytes;
    }
    // The furthest range used by the tests ends at ALL_BRANCHES + 0x58 = 0x198, which 0x1C0 bytes
    // cover.
    bool have_shapes() const { return shapes_.size() >= 0x1C0; }
    // Takes a RAM offset, not a guest address, because it indexes the host's RAM pointer directly.
    static u32 crc_of(u32 offset, u32 length) { return crc32_compute(mem_get_ram() + offset, length); }
    // One range over live RAM, its CRC taken now.
    static i32 reg(u32 offset, u32 length, u8 kind = 2, u32 seg = 0x80000000u) {
        // The range is always given as a KSEG0 address, while seg affects only the entry address.
        // A test can thus vary the entry's segment without changing which bytes are hashed.
        const u32 start = 0x80000000u | offset;
        return native_register_candidate(seg | offset, native_fn, &start, &length, 1, crc_of(offset, length), 0, kind);
    }
    // Returns a copy of the counters, so a test must call it again after each step whose effect it
    // wants to see.
    static NativeCandidateStats stats() {
        NativeCandidateStats s;
        native_candidates_get_stats(&s);
        return s;
    }
    std::vector<u8> shapes_;
};

// Asks the shape check directly, without registering anything. The plain function shows the delay
// slot rule: 8 bytes leave out the slot at offset 8 and are refused, 12 include it. The slot may
// lie in another range, before or after in the list, as long as some range covers it.
TEST_F(CandidateTable, CodeShapesOfAssembledFixtures) {
    if (!have_shapes()) GTEST_SKIP() << "mipsel-linux-gnu-as was not found at build time";
    struct Range {
        u32 offset, length;
    };
    struct Case {
        const char* what;
        std::vector<Range> ranges;
        bool ok;
    };
    const Case cases[] = {
        {"a plain function", {{PLAIN, 12}}, true},
        {"a JR whose delay slot lies past the last range", {{PLAIN, 8}}, false},
        {"the delay slot at the start of the next range", {{PLAIN, 8}, {PLAIN + 8, 4}}, true},
        {"the delay slot in an earlier range", {{PLAIN + 8, 4}, {PLAIN, 8}}, true},
        {"a branch-likely word", {{LIKELY, 16}}, false},
        {"a coprocessor condition branch", {{COP_BRANCH, 16}}, false},
        {"a branch in a delay slot", {{SLOT_BRANCH, 20}}, false},
        {"a REGIMM branch-likely", {{REGIMM_LIKELY, 16}}, false},
        {"every allowed branch and jump", {{ALL_BRANCHES, 0x58}}, true},
        {"a length that is no multiple of 4", {{PLAIN, 14}}, false},
        {"an unaligned start", {{PLAIN + 2, 12}}, false},
        {"no range", {}, false},
    };
    for (const Case& c : cases) {
        std::vector<u32> starts, lengths;
        for (const Range& r : c.ranges) {
            // These are plain RAM offsets without the KSEG0 bit, whereas registration elsewhere
            // passes KSEG0 addresses. The check takes both forms.
            starts.push_back(BASE + r.offset);
            lengths.push_back(r.length);
        }
        EXPECT_EQ(native_ranges_code_shape_ok(starts.data(), lengths.data(), (i32)starts.size()), c.ok) << c.what;
    }
    // Past the end of the 2 MiB of RAM in use (through its mirror at 7 MiB).
    const u32 start = 0x7FFFF8, length = 16;
    // 0x7FFFF8 mirrors to 0x1FFFF8, and 16 bytes from there end at 0x200008, 8 bytes past the 2
    // MiB.
    EXPECT_FALSE(native_ranges_code_shape_ok(&start, &length, 1));
    // Each of the 17 ranges is the good plain function, so only their number can be the reason for
    // refusal.
    std::vector<u32> many(17, BASE), lengths(17, 12);
    EXPECT_FALSE(native_ranges_code_shape_ok(many.data(), lengths.data(), 17));
}

// A candidate starts out valid only if the live bytes match the given CRC and have an allowed
// shape. One that fails either test still gets an id and a table entry, but in the stale state.
TEST_F(CandidateTable, RegistrationTakesTheLiveBytes) {
    if (!have_shapes()) GTEST_SKIP();
    const i32 good = reg(BASE + PLAIN, 12);
    const u32 start = 0x80000000u | (BASE + PLAIN), length = 12;
    const i32 wrong_crc = native_register_candidate(0x80000000u | (BASE + PLAIN), native_fn, &start, &length, 1, 0x1234,
                                                    0, 2);
    // reg() computes the right CRC for these bytes, so the branch-likely word is the only reason
    // for the stale state.
    const i32 bad_shape = reg(BASE + LIKELY, 16);
    EXPECT_EQ(native_candidate(good)->state, CANDIDATE_VALID);
    EXPECT_EQ(native_candidate(wrong_crc)->state, CANDIDATE_STALE);
    EXPECT_EQ(native_candidate(bad_shape)->state, CANDIDATE_STALE);
    // The registered counter follows valid candidates, not table entries: three were added and one
    // counts.
    EXPECT_EQ(stats().registered, 1);
    // The address is stored without its segment bits, which are kept apart in seg.
    EXPECT_EQ(native_candidate(good)->addr, BASE + PLAIN);
    EXPECT_EQ(native_candidate(good)->seg, 0x80000000u);
    EXPECT_TRUE(native_candidate_check(good));
    EXPECT_FALSE(native_candidate_check(wrong_crc));
    EXPECT_EQ(stats().crc_checks, 0u) << "no store since registration: no CRC";
}

// Follows one candidate through a store of equal bytes, a change and a restoration. A check hashes
// only when a store has touched the page since the last one; otherwise it answers from the stored
// state. The test keeps count of the CRCs to prove it.
TEST_F(CandidateTable, StoresDecideWhetherTheBytesAreHashedAgain) {
    if (!have_shapes()) GTEST_SKIP();
    const i32 c = reg(BASE + PLAIN, 12);
    const u32 word = 0x80000000u | (BASE + PLAIN);
    const u32 original = mem_read32(word);

    // The same bytes stored again: one CRC, still valid, no counter moves.
    mem_write32(word, original);
    EXPECT_TRUE(native_candidate_check(c));
    NativeCandidateStats s = stats();
    EXPECT_EQ(s.crc_checks, 1u);
    EXPECT_EQ(s.revalidations, 0u);
    EXPECT_EQ(s.invalidations, 0u);
    EXPECT_TRUE(native_candidate_check(c));
    EXPECT_EQ(stats().crc_checks, 1u) << "no store since: no CRC";

    // A changed byte: stale; later checks without stores cost nothing.
    mem_write8(word, 0x02);
    EXPECT_FALSE(native_candidate_check(c));
    EXPECT_FALSE(native_candidate_check(c));
    s = stats();
    // The second of the two checks added nothing: one CRC for the equal store earlier and one for
    // the changed byte.
    EXPECT_EQ(s.crc_checks, 2u);
    EXPECT_EQ(s.invalidations, 1u);
    // The counter falls as the candidate goes stale and rises again when it is revalidated below.
    EXPECT_EQ(s.registered, 0);
    EXPECT_EQ(native_candidate(c)->state, CANDIDATE_STALE);

    // The bytes come back: valid again.
    mem_write32(word, original);
    // Stale is not final. The restoring store moves the page counter, so the bytes are hashed
    // again and now match.
    EXPECT_TRUE(native_candidate_check(c));
    s = stats();
    EXPECT_EQ(s.revalidations, 1u);
    EXPECT_EQ(s.registered, 1);

    // A store into the page outside the ranges forces a check only.
    mem_write32(0x80000000u | (BASE + 0x800), 5);
    EXPECT_TRUE(native_candidate_check(c));
    // The store at BASE + 0x800 = 0x12800 shares page 0x12 with the 12 hashed bytes. Tracking is
    // by page, so it costs the fourth CRC, but the state does not change.
    EXPECT_EQ(stats().crc_checks, 4u);
}

TEST_F(CandidateTable, AZeroLengthRangeGoesStaleWithCrcZero) {
    if (!have_shapes()) GTEST_SKIP();
    const u32 starts[2] = {0x80000000u | (BASE + PLAIN), 0x80000000u | (BASE + 0x20)};
    const u32 lengths[2] = {12, 0};
    // The CRC is right for the one range that has bytes, so the zero length alone makes this
    // stale.
    const i32 c = native_register_candidate(0x80000000u | (BASE + PLAIN), native_fn, starts, lengths, 2,
                                            crc_of(BASE + PLAIN, 12), 0, 2);
    EXPECT_EQ(native_candidate(c)->state, CANDIDATE_STALE);
    // No store has happened, so without this the check would answer from the stale state and never
    // reach the CRC code.
    native_candidates_invalidate_all();
    EXPECT_FALSE(native_candidate_check(c));
    EXPECT_EQ(stats().last_range_crc, 0u);
}

// A state load can replace RAM without single stores, so every candidate is hashed again, the
// stale one too. The work is done at each candidate's next check and only once.
TEST_F(CandidateTable, AStateLoadRehashesEveryCandidateOnce) {
    if (!have_shapes()) GTEST_SKIP();
    const i32 a = reg(BASE + PLAIN, 12);
    const i32 b = reg(BASE + ALL_BRANCHES, 0x58);
    const u32 stale_start = 0x80000000u | (BASE + PLAIN), stale_length = 12;
    // The given CRC of 1 does not match the plain function, which makes this one stale from the
    // start.
    const i32 stale = native_register_candidate(0x80100000u, native_fn, &stale_start, &stale_length, 1, 1, 0, 2);
    mem_rescan_after_state_load();   // the bus raises every page counter and calls the tier
    for (i32 c : {a, b, stale}) native_candidate_check(c);
    EXPECT_EQ(stats().crc_checks, 3u);
    for (i32 c : {a, b, stale}) native_candidate_check(c);
    // The second round adds nothing, since each check recorded the page counters it had seen.
    EXPECT_EQ(stats().crc_checks, 3u);
    // The flipped top bit alone forces the CRC, with no store at all.
    native_candidates_invalidate_all();
    EXPECT_TRUE(native_candidate_check(a));
    EXPECT_EQ(stats().crc_checks, 4u);
}

// Native code that overwrites itself while running cannot be trusted again, so the candidate is
// barred for good instead of going stale. The call stack tells the tier what is running, and the
// store's address decides which of those candidates is hit.
TEST_F(CandidateTable, AStoreIntoARunningCandidateBlacklistsItForGood) {
    if (!have_shapes()) GTEST_SKIP();
    const i32 outer = reg(BASE + ALL_BRANCHES, 0x58);
    const i32 inner = reg(BASE + PLAIN, 12);
    // Covers the same 12 bytes as inner but is never pushed, so being on the call stack is the
    // only difference that matters below.
    const i32 idle = reg(BASE + PLAIN, 12, 1);
    const u32 word = 0x80000000u | (BASE + PLAIN);
    native_call_stack_push(outer);
    native_call_stack_push(inner);
    // The store comes while both are on the stack. Both must be examined, not just the innermost,
    // but only inner's range holds this word.
    mem_write32(word, mem_read32(word));   // even the same bytes
    native_call_stack_pop();
    native_call_stack_pop();
    EXPECT_EQ(native_candidate(inner)->state, CANDIDATE_BLACKLISTED);
    EXPECT_EQ(native_candidate(outer)->state, CANDIDATE_VALID) << "its ranges were not written";
    EXPECT_TRUE(native_candidate_check(idle)) << "not running: only re-checked";
    // The bytes still match their CRC, yet the answer is false: blacklisting overrides a good
    // hash.
    EXPECT_FALSE(native_candidate_check(inner));
    // Outer and idle are left.
    EXPECT_EQ(stats().registered, 2);
    // Through KSEG1 and a halfword: the physical address decides.
    native_call_stack_push(outer);
    // The halfword at 0x56 is the last one inside the range of 0x58 bytes.
    mem_write16(0xA0000000u | (BASE + ALL_BRANCHES + 0x56), 0x2442);
    native_call_stack_pop();
    EXPECT_EQ(native_candidate(outer)->state, CANDIDATE_BLACKLISTED);
    // The idle candidate covers this address, but nothing is on the call stack, so none is
    // blacklisted.
    EXPECT_EQ(native_candidates_blacklist_self_modified(BASE, 4), 0);
}

// Pushes past the cap are counted but not stored, so that each still has its matching pop. The
// first two pops here use up the two excess pushes, and only the third removes a stored entry.
// Without that count, deep nesting would drop outer calls that are still running.
TEST_F(CandidateTable, CallsNestedPastTheCapPopNothingOfTheOuterOnes) {
    for (i32 i = 0; i < NATIVE_CALL_STACK_CAP + 2; ++i) native_call_stack_push(i);
    EXPECT_EQ(native_call_stack_depth(), NATIVE_CALL_STACK_CAP);
    native_call_stack_pop();
    native_call_stack_pop();
    EXPECT_EQ(native_call_stack_depth(), NATIVE_CALL_STACK_CAP);
    native_call_stack_pop();
    EXPECT_EQ(native_call_stack_depth(), NATIVE_CALL_STACK_CAP - 1);
    // After the third pop the top index is CAP - 2. It holds the number pushed there, since the
    // loop pushed each index as its own id.
    EXPECT_EQ(native_call_stack_at(NATIVE_CALL_STACK_CAP - 2), NATIVE_CALL_STACK_CAP - 2);
    while (native_call_stack_depth() > 0) native_call_stack_pop();
}

// Candidates with the same physical entry share one chain, whatever their segment. The lookup
// meets the higher kind first and, within a kind, the latest registration.
TEST_F(CandidateTable, ChainsOrderByKindThenNewestFirst) {
    const u32 start = 0x80012000u, length = 12;
    auto add = [&](u8 kind, u32 seg) {
        return native_register_candidate(seg | 0x12000, native_fn, &start, &length, 1, 0, 0, kind);
    };
    // The declarators run from left to right, so this is the registration order: kinds 1, 2, 0, 1,
    // 2. Sorted, that gives the two of kind 2, the two of kind 1, then the one of kind 0.
    const i32 tcc_old = add(1, 0x80000000u), gcc_old = add(2, 0x80000000u), other = add(0, 0xA0000000u),
              tcc_new = add(1, 0x00000000u), gcc_new = add(2, 0x80000000u);
    std::vector<i32> chain;
    for (i32 c = native_candidate_first(0x12000); c >= 0; c = native_candidate(c)->next_same_pc) chain.push_back(c);
    EXPECT_EQ(chain, (std::vector<i32>{gcc_new, gcc_old, tcc_new, tcc_old, other}));
    // 0x12004 lies inside every range but is no entry, and the chains are keyed by entry only.
    EXPECT_EQ(native_candidate_first(0x12004), -1);
    EXPECT_EQ(native_candidate(other)->seg, 0xA0000000u);
}

TEST_F(CandidateTable, EntryBitsAndPageLists) {
    const u32 starts[3] = {0x80015F00u, 0x80016000u, 0x80015F80u};   // pages 0x15 and 0x16, 0x15 twice
    const u32 lengths[3] = {0x100, 0x10, 0x10};
    // The first range ends exactly at 0x16000, so it touches page 0x15 alone. The third touches
    // 0x15 again, and the candidate must still be listed there once.
    const i32 a = native_register_candidate(0x80015F00u, native_fn, starts, lengths, 3, 0, 0, 2);
    const i32 b = native_register_candidate(0x80016002u, native_fn, starts + 1, lengths + 1, 1, 0, 0, 2);
    EXPECT_TRUE(native_candidates_is_entry(0x80015F00u));
    EXPECT_TRUE(native_candidates_is_entry(0x00015F00u));
    EXPECT_FALSE(native_candidates_is_entry(0x80016002u)) << "not word-aligned";
    // This is the start of a range in both candidates but the entry of neither.
    EXPECT_FALSE(native_candidates_is_entry(0x80016000u));
    native_candidates_set_booted(false);
    EXPECT_FALSE(native_candidates_is_entry(0x80015F00u)) << "not booted";
    native_candidates_set_booted(true);
    // Clearing the bitmap leaves the candidates in place, so their bits can be rebuilt from the
    // table. The rebuild only adds bits: the separate mark at 0x80700000 outlives it.
    native_entry_bitmap_clear();
    EXPECT_FALSE(native_candidates_is_entry(0x80015F00u));
    native_entry_bitmap_mark(0x80700000u);
    native_entry_bitmap_mark_candidates();
    EXPECT_TRUE(native_candidates_is_entry(0x80015F00u));
    EXPECT_TRUE(native_candidates_is_entry(0x80700000u));
    EXPECT_FALSE(native_candidates_is_entry(0x80800000u));

    auto list = [](u32 page) {
        std::vector<i32> out;
        for (i32 n = native_page_list_head(page); n >= 0; n = native_page_node(n)->next)
            out.push_back(native_page_node(n)->candidate);
        return out;
    };
    EXPECT_EQ(list(0x15), (std::vector<i32>{a}));
    // A page list runs in registration order, unlike the entry chains, which put the newest first.
    EXPECT_EQ(list(0x16), (std::vector<i32>{a, b}));
    EXPECT_TRUE(list(0x17).empty());
    EXPECT_FALSE(native_page_lists_overflowed());
}

TEST_F(CandidateTable, ThePagePoolRunningOutSetsTheOverflowFlag) {
    // A candidate over all 2,048 pages takes 2,048 nodes; 128 of them fill
    // the pool of 262,144 exactly, the next one overflows it.
    const u32 start = 0x80000000u, length = 0x800000;
    for (int i = 0; i < 128; ++i) native_register_candidate(0x80000000u + 4 * i, native_fn, &start, &length, 1, 0, 0, 2);
    EXPECT_FALSE(native_page_lists_overflowed());
    const i32 last = native_register_candidate(0x80001000u, native_fn, &start, &length, 1, 0, 0, 2);
    EXPECT_TRUE(native_page_lists_overflowed());
    // Overflow costs page nodes, not the registration. Entry 0x1000 lies beyond the 128 earlier
    // entries, which end at 0x1FC, so this chain holds the last candidate alone.
    EXPECT_EQ(native_candidate_first(0x1000), last) << "still reachable by its entry";
}

TEST_F(CandidateTable, TheTableHoldsAtMost32768) {
    const u32 start = 0x80012000u, length = 4;
    for (i32 i = 0; i < NATIVE_CANDIDATE_CAP; ++i)
        ASSERT_EQ(native_register_candidate(0x80012000u, native_fn, &start, &length, 1, 0, 0, 2), i);
    // Ids are handed out in order from 0, and a full table answers -1 without changing the count.
    EXPECT_EQ(native_register_candidate(0x80012000u, native_fn, &start, &length, 1, 0, 0, 2), -1);
    EXPECT_EQ(native_candidate_count(), NATIVE_CANDIDATE_CAP);
    EXPECT_EQ(native_candidate(NATIVE_CANDIDATE_CAP), nullptr);
}

// The negative cache remembers addresses for which no native code was found. A note holds only
// while the load generation, the code epoch and the write generation are those it was made under,
// so a change to any of them drops it without touching the entries.
TEST_F(CandidateTable, NegativeCacheAndGenerations) {
    const u32 pc = 0x80013000u;
    EXPECT_FALSE(native_negative_cache_hit(pc));
    native_negative_cache_note(pc);
    EXPECT_TRUE(native_negative_cache_hit(pc));
    // The index is (pc >> 2) & 0x3FFF. Adding 0x10000 adds 0x4000 before the mask, which removes
    // it, so both addresses share a slot and the stored pc must tell them apart.
    EXPECT_FALSE(native_negative_cache_hit(pc + 0x10000)) << "same entry index, other pc";
    native_candidates_bump_load_generation();
    EXPECT_FALSE(native_negative_cache_hit(pc));
    native_negative_cache_note(pc);
    mem_mark_code_dirty(0x100, 4);   // the code epoch moves
    EXPECT_FALSE(native_negative_cache_hit(pc));

    // A store into a watched page advances the write generation; at the
    // wrap the cache is emptied and the generation restarts at 1.
    const u32 start = 0x80012000u, length = 12;
    // The candidate is what makes page 0x12 watched, so that the store below advances the
    // generation.
    native_register_candidate(0x80012000u, native_fn, &start, &length, 1, 0, 0, 2);
    const u32 before = native_write_generation();
    mem_write32(0x80012000u, 0);
    EXPECT_EQ(native_write_generation(), before + 1);
    // Set by hand, because reaching the wrap would take some four billion stores.
    g_cand.write_gen = 0xFFFFFFFFu;
    native_negative_cache_note(pc);
    EXPECT_TRUE(native_negative_cache_hit(pc));
    mem_write32(0x80012004u, 0);
    // Zero is skipped. The cache has to be emptied at the same moment, or an old note from
    // generation 1 would match again after the restart.
    EXPECT_EQ(native_write_generation(), 1u);
    EXPECT_EQ(g_cand.negative[(pc >> 2) & 0x3FFF].pc, 0u) << "the cache was cleared";
    g_cand.load_gen = 0xFFFFFFFFu;
    native_candidates_bump_load_generation();
    // The load generation skips zero at its wrap in the same way.
    EXPECT_EQ(native_load_generation(), 1u);
}

}  // namespace
