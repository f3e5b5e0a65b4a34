// native_exec_call's rules over the candidate table: segments, the entry
// chain's order, the negative cache and loading, fallback requests, the
// native switch, interior entries, the native-block list, the call stack
// of nested calls, cycle-flush chaining and the post-return pump.
#include <vector>

#include "core/dispatch/dispatch.h"
#include "core/time/clock.h"
#include "core/time/irq.h"
#include "native_tier/exec/native_svc.h"
#include "native_tier/lookup/covering_lookup.h"
#include "tests/native_tier/exec/native_exec_test_util.h"

namespace {

constexpr u32 F = 0x80100000;   // overlay region: outside the main-image window

// What the host functions saw.
struct Seen {
    // Holds pointers to string literals, so the tests compare them as text.
    std::vector<const char*> ran;
    u32 pc_at_entry = 0;
    // The exec tier during the call; the test of calls from the interpreter stores the call depth
    // here instead.
    u32 tier = 0;
} s_seen;

// Does what WORDS_ADD5 does, and returns as guest code would, by setting the PC to r31. The store
// of ctx->pc on entry lets tests tell interior calls from entry calls.
void fn_k0(CpuContext* ctx) {
    s_seen.ran.push_back("kseg0");
    s_seen.pc_at_entry = ctx->pc;
    s_seen.tier = cpu_get_exec_tier();
    ctx->gpr[GPR_V0] += 5;
    ctx->pc = ctx->gpr[GPR_RA];
}
void fn_k1(CpuContext* ctx) {
    s_seen.ran.push_back("kseg1");
    s_seen.pc_at_entry = ctx->pc;
    ctx->pc = ctx->gpr[GPR_RA];
}
void fn_gcc(CpuContext* ctx) {
    s_seen.ran.push_back("gcc");
    ctx->pc = ctx->gpr[GPR_RA];
}
void fn_tcc(CpuContext* ctx) {
    s_seen.ran.push_back("tcc");
    ctx->pc = ctx->gpr[GPR_RA];
}
// The request only leaves a mark and does not unwind, so the 0x77 in v0 proves that the rest of
// the body still ran.
void fn_fallback(CpuContext* ctx) {
    s_seen.ran.push_back("fallback");
    native_svc_request_fallback(nullptr, 0, 0);
    ctx->gpr[GPR_V0] = 0x77;   // runs on to its end
    ctx->pc = ctx->gpr[GPR_RA];
}

class NativeCall : public NativeExecTest {
protected:
    void SetUp() override {
        NativeExecTest::SetUp();
        s_seen = Seen{};
        // The bytes must be in RAM before a test calls reg, which takes the candidate's CRC from
        // what RAM holds at that moment.
        place(F, WORDS_ADD5, 3);
    }
};

TEST_F(NativeCall, SegmentsAndTheEntryChain) {
    // Both candidates cover the same physical bytes at 0x100000 and differ only in their segment
    // bits, so which one runs depends on the segment alone.
    const i32 k0 = reg(F, fn_k0, {{F, 12}});
    reg(0xA0100000, fn_k1, {{0xA0100000, 12}});
    ASSERT_EQ(native_candidate(k0)->state, CANDIDATE_VALID);
    struct Case {
        const char* what;
        u32 pc;
        i32 result;
        const char* ran;   // null: none
    };
    const Case cases[] = {
        {"KSEG2 is never native", 0xC0100000, 0, nullptr},
        {"the top of KSEG2 neither", 0xE0100000, 0, nullptr},
        {"a KSEG1 call takes the KSEG1 candidate", 0xA0100000, 1, "kseg1"},
        {"a KSEG0 call the KSEG0 one", F, 1, "kseg0"},
        {"no candidate of KUSEG", 0x00100000, 0, nullptr},
    };
    u64 native = 0, interp = 0;
    for (const Case& c : cases) {
        s_seen.ran.clear();
        // Clears the RETURN_PC left by the previous case, which would otherwise let the PC check
        // pass without a return.
        ctx.pc = 0;
        EXPECT_EQ(native_exec_call(&ctx, c.pc), c.result) << c.what;
        if (c.ran) {
            ASSERT_EQ(s_seen.ran.size(), 1u) << c.what;
            EXPECT_STREQ(s_seen.ran[0], c.ran) << c.what;
            EXPECT_EQ(ctx.pc, RETURN_PC) << c.what;
            ++native;
        } else {
            EXPECT_TRUE(s_seen.ran.empty()) << c.what;
            ++interp;
        }
    }
    // Every call is counted once, on one side or the other: here two native and three interpreted.
    EXPECT_EQ(stats().calls_native, native);
    EXPECT_EQ(stats().calls_interp, interp);
    EXPECT_EQ(s_seen.tier, (u32)EXEC_TIER_NATIVE);
    EXPECT_EQ(native_exec_in_progress_pc(), 0u);
}

TEST_F(NativeCall, GccRunsBeforeTccWhateverTheOrder) {
    // The fourth argument of reg is the rank, 2 for gcc and 1 for tcc. The tcc candidate is
    // registered last, so a chain ordered by age alone would pick it.
    reg(F, fn_gcc, {{F, 12}}, 2);
    reg(F, fn_tcc, {{F, 12}}, 1);   // newer, lower rank
    ASSERT_EQ(native_exec_call(&ctx, F), 1);
    ASSERT_EQ(s_seen.ran.size(), 1u);
    EXPECT_STREQ(s_seen.ran[0], "gcc");
}

TEST_F(NativeCall, AStaleGccCandidateLeavesTheTccOne) {
    const i32 gcc = reg(F, fn_gcc, {{F, 12}}, 2);
    // The gcc candidate still outranks the tcc one, but its CRC no longer matches RAM. That tcc
    // runs shows the chain goes on past a candidate that fails its check instead of giving up.
    native_candidate(gcc)->crc ^= 1;   // compiled from other bytes
    native_candidate(gcc)->val_gen ^= 0x40000000;
    reg(F, fn_tcc, {{F, 12}}, 1);
    ASSERT_EQ(native_exec_call(&ctx, F), 1);
    EXPECT_STREQ(s_seen.ran.at(0), "tcc");
}

// The loader's on-demand load for a missed PC, scripted.
struct Loads {
    i32 calls = 0;
    bool register_on_load = false;
} s_loads;

// Counts every request, then either finds nothing (0) or acts as a module load (1). Segment and
// physical address together give back the guest address: 0x80000000 | 0x100000 is F. The CRC is
// taken from RAM as it stands, so the new candidate passes its check at once.
i32 fake_load(u32 segment, u32 physical) {
    s_loads.calls++;
    if (!s_loads.register_on_load) return 0;
    const u32 start = segment | physical, length = 12;
    native_register_candidate(segment | physical, fn_k0, &start, &length, 1,
                              crc32_compute(mem_get_ram() + (physical & ram_mask), 12), 0, 2);
    // Part of what a load must do: a negative answer cached under the old generation would
    // otherwise still stand.
    native_candidates_bump_load_generation();
    return 1;
}

TEST_F(NativeCall, AMissOutsideTheWindowIsCachedUntilALoad) {
    s_loads = Loads{};
    const NativeLoaderHooks hooks{nullptr, fake_load, nullptr, nullptr};
    native_exec_install_loader(&hooks);
    EXPECT_EQ(native_exec_call(&ctx, F), 0);
    EXPECT_EQ(s_loads.calls, 1) << "the first miss tries a load once";
    EXPECT_EQ(native_exec_call(&ctx, F), 0);
    EXPECT_EQ(s_loads.calls, 1) << "the second is answered by the negative cache";
    // A module load elsewhere advances the load generation: looked up again.
    s_loads.register_on_load = true;
    native_candidates_bump_load_generation();
    EXPECT_EQ(native_exec_call(&ctx, F), 1) << "loaded on demand and run in the same call";
    EXPECT_EQ(s_loads.calls, 2);
    EXPECT_STREQ(s_seen.ran.at(0), "kseg0");
    // Only the two misses count as interpreted; the call that loaded its function counts as
    // native.
    EXPECT_EQ(stats().calls_interp, 2u);
}

TEST_F(NativeCall, InsideTheMainImageWindowNothingIsCachedOrLoaded) {
    s_loads = Loads{};
    const NativeLoaderHooks hooks{nullptr, fake_load, nullptr, nullptr};
    native_exec_install_loader(&hooks);
    // With the image starting at 0x10000, physical 0x20000 falls inside the window, whereas F
    // stays outside it.
    mem_set_text_image_lo(0x10000);
    ASSERT_TRUE(native_in_main_window(0x20000));
    EXPECT_EQ(native_exec_call(&ctx, 0x80020000), 0);
    EXPECT_EQ(native_exec_call(&ctx, 0x80020000), 0);
    EXPECT_EQ(s_loads.calls, 0);
    EXPECT_FALSE(native_negative_cache_hit(0x80020000));
}

TEST_F(NativeCall, AFallbackRequestRunsToTheEndThenAnswersNotHandled) {
    reg(F, fn_fallback, {{F, 12}});
    ctx.gpr[GPR_V0] = 0;
    // The function ran, but the caller is told it was not handled, and the statistics count the
    // call as interpreted.
    EXPECT_EQ(native_exec_call(&ctx, F), 0);
    EXPECT_EQ(ctx.gpr[GPR_V0], 0x77u);
    EXPECT_EQ(stats().calls_native, 0u);
    EXPECT_EQ(stats().calls_interp, 1u);
    // Same entry, bytes and rank as the first candidate. Had the old function run again, the
    // answer would be 0 once more, so the 1 also shows that the newer one is taken.
    reg(F, fn_gcc, {{F, 12}});   // the flag was consumed: the next call is native again
    EXPECT_EQ(native_exec_call(&ctx, F), 1);
}

TEST_F(NativeCall, NativeOffStillValidates) {
    const i32 c = reg(F, fn_k0, {{F, 12}});
    native_exec_settings()->native_on = false;
    EXPECT_EQ(native_exec_call(&ctx, F), 0);
    EXPECT_TRUE(s_seen.ran.empty());
    // The new word is an addu into r0, still without effect when run, but the bytes differ and
    // that is what the CRC sees.
    mem_write32(F + 8, 0x00000021);   // the guest rewrites the delay slot
    EXPECT_EQ(native_exec_call(&ctx, F), 0);
    EXPECT_EQ(native_candidate(c)->state, CANDIDATE_STALE) << "the check ran although nothing runs natively";
    EXPECT_EQ(stats().calls_interp, 2u);
    // The native switch also holds for calls coming from the interpreter.
    EXPECT_EQ(native_exec_call_from_interpreter(&ctx, F), 0);
}

i32 s_cover = -1;
// Ignores the PC it is asked about and names s_cover, so a test must set s_cover before it makes a
// call that misses the entries.
i32 fake_cover(u32, u32) { return s_cover; }

TEST_F(NativeCall, InteriorCallsSetTheResumePcEntryCallsLeaveIt) {
    // A KSEG1 entry is used so that a resume PC stripped to its physical address, 0x00100004,
    // would be noticed.
    s_cover = reg(0xA0100000, fn_k1, {{0xA0100000, 12}});
    const NativeLoaderHooks hooks{fake_cover, nullptr, nullptr, nullptr};
    native_exec_install_loader(&hooks);
    // An arbitrary marker: if the entry call wrote the PC, fn_k1 would not see 0x1234.
    ctx.pc = 0x1234;
    ASSERT_EQ(native_exec_call(&ctx, 0xA0100000), 1);
    EXPECT_EQ(s_seen.pc_at_entry, 0x1234u) << "an entry call leaves the resume PC";
    ctx.pc = 0;
    ASSERT_EQ(native_exec_call(&ctx, 0xA0100004), 1);
    EXPECT_EQ(s_seen.pc_at_entry, 0xA0100004u) << "the full address, segment bits included";
    // A covering candidate whose bytes changed is not entered; nothing of
    // its standing changes there.
    mem_write32(0xA0100008, 0x00000021);
    s_seen.ran.clear();
    EXPECT_EQ(native_exec_call(&ctx, 0xA0100004), 0);
    EXPECT_TRUE(s_seen.ran.empty());
    // This differs from a call to the entry itself, where the same rewrite turns the candidate
    // STALE, as in NativeOffStillValidates.
    EXPECT_EQ(native_candidate(s_cover)->state, CANDIDATE_VALID);
}

TEST_F(NativeCall, BlockedAddresses) {
    s_cover = reg(F, fn_k0, {{F, 12}});
    const NativeLoaderHooks hooks{fake_cover, nullptr, nullptr, nullptr};
    native_exec_install_loader(&hooks);
    // The physical address of F + 8. Calls to F and F + 4 still run, because neither the PC called
    // nor the function's entry, 0x100000, is on the list.
    const u32 interior_pc = 0x00100008;   // compared on physical addresses
    native_set_blocked_addresses(&interior_pc, 1);
    EXPECT_EQ(native_exec_call(&ctx, F), 1);
    EXPECT_EQ(native_exec_call(&ctx, F + 4), 1);
    EXPECT_EQ(native_exec_call(&ctx, F + 8), 0) << "the interior PC itself is blocked";
    const u32 entry = F;
    // The new list replaces the old one, so F + 8 is no longer on it. F + 4 is now refused through
    // the entry of the function that covers it, not through its own address.
    native_set_blocked_addresses(&entry, 1);
    EXPECT_EQ(native_exec_call(&ctx, F), 0);
    EXPECT_EQ(native_exec_call(&ctx, F + 4), 0) << "the covering function's entry is blocked";
    native_set_blocked_addresses(nullptr, 0);
}

// 66 nested calls, each function calling the next through the port as
// guest code would; the depth each saw after its inner call returned.
constexpr u32 NEST = 66;
std::vector<i32> s_depth_after;
u32 s_level;

// Levels count from 1 and functions from 0, so level 1 runs at F and calls F + 16, and level 66
// calls nothing. The depth is noted after the inner call returns, which puts the innermost level
// first in the list.
void fn_nest(CpuContext* ctx) {
    const u32 level = ++s_level;
    if (level < NEST) native_call(ctx, F + 16 * level);
    s_depth_after.push_back(native_call_stack_depth());
    ctx->pc = ctx->gpr[GPR_RA];
}

TEST_F(NativeCall, CallsNestedPastSixtyFourPopOnlyWhatWasPushed) {
    // Functions of 12 bytes placed 16 apart do not overlap, so each address belongs to one
    // candidate.
    for (u32 i = 0; i < NEST; ++i) {
        place(F + 16 * i, WORDS_ADD5, 3);
        reg(F + 16 * i, fn_nest, {{F + 16 * i, 12}});
    }
    s_depth_after.clear();
    s_level = 0;
    ASSERT_EQ(native_exec_call(&ctx, F), 1);
    ASSERT_EQ(s_depth_after.size(), (size_t)NEST);
    // Innermost first: levels 66 and 65 were never pushed.
    for (u32 k = 0; k < NEST; ++k) {
        const u32 level = NEST - k;
        // Levels 66, 65 and 64 each see a depth of 64, level 63 sees 63, and so on down to 1. If a
        // call that found the stack full still popped on return, level 65 would already see 63.
        EXPECT_EQ(s_depth_after[k], (i32)std::min<u32>(level, NATIVE_CALL_STACK_CAP)) << "level " << level;
    }
    EXPECT_EQ(native_call_stack_depth(), 0);
    EXPECT_EQ(stats().calls_native, (u64)NEST);
}

TEST_F(NativeCall, AStoreIntoAnOuterFunctionAfterDeepNestingStillBlacklistsIt) {
    // The outermost function stores into its own code after 65 nested
    // calls returned: it is still on the stack.
    struct Local {
        static void deep(CpuContext* ctx) {
            const u32 level = ++s_level;
            if (level < NEST) native_call(ctx, F + 16 * level);
            // The word at F + 8 is already 0, so the CRC still matches afterwards. Only the store
            // itself, matched against the functions on the call stack, can blacklist the
            // candidate. If the two levels that were never pushed had popped anyway, the entry of
            // this function would be gone by now.
            if (level == 1) mem_write32(F + 8, 0);   // same bytes, still a store into its range
            ctx->pc = ctx->gpr[GPR_RA];
        }
    };
    i32 first = -1;
    for (u32 i = 0; i < NEST; ++i) {
        place(F + 16 * i, WORDS_ADD5, 3);
        const i32 c = reg(F + 16 * i, Local::deep, {{F + 16 * i, 12}});
        if (i == 0) first = c;
    }
    s_level = 0;
    ASSERT_EQ(native_exec_call(&ctx, F), 1);
    EXPECT_EQ(native_candidate(first)->state, CANDIDATE_BLACKLISTED);
    EXPECT_EQ(native_exec_call(&ctx, F), 0) << "never run again";
}

// Cycle flushes of the owners: the outer module's flush runs before an
// inner call starts, the inner's when it returns, the outer's at its end.
std::vector<int> s_flushes;
void flush_a(void) { s_flushes.push_back(1); }
void flush_b(void) { s_flushes.push_back(2); }
// The owner is the number given to reg as its last argument. Candidates registered without one
// have owner -1 and get no flush.
NativeFlushFn owner_flush(i32 owner) { return owner == 1 ? flush_a : owner == 2 ? flush_b : nullptr; }
void fn_outer(CpuContext* ctx) {
    s_flushes.push_back(10);
    native_call(ctx, F + 16);
    s_flushes.push_back(11);
    ctx->pc = ctx->gpr[GPR_RA];
}
void fn_inner(CpuContext* ctx) {
    s_flushes.push_back(20);
    ctx->pc = ctx->gpr[GPR_RA];
}

TEST_F(NativeCall, CycleFlushesChainThroughNestedModules) {
    place(F + 16, WORDS_ADD5, 3);
    // Owner 1 flushes through flush_a and owner 2 through flush_b, so the two functions stand for
    // code from two modules.
    reg(F, fn_outer, {{F, 12}}, 2, 1);
    reg(F + 16, fn_inner, {{F + 16, 12}}, 2, 2);
    const NativeLoaderHooks hooks{nullptr, nullptr, nullptr, owner_flush};
    native_exec_install_loader(&hooks);
    s_flushes.clear();
    ASSERT_EQ(native_exec_call(&ctx, F), 1);
    // The outer function starts (10) and is flushed before the call (1); the inner one runs (20)
    // and is flushed on return (2); the outer one resumes (11) and is flushed again at its end
    // (1). Its flush appears twice because it runs on both sides of the nested call.
    EXPECT_EQ(s_flushes, (std::vector<int>{10, 1, 20, 2, 11, 1}));
    // A longjmp out of native code runs and clears the pending flush.
    s_flushes.clear();
    native_shadow_end_on_longjmp();
    EXPECT_TRUE(s_flushes.empty()) << "nothing pending after a return";
}

TEST_F(NativeCall, ThePostReturnPumpKeepsToTheBudget) {
    reg(F, fn_k0, {{F, 12}});
    NativeExecSettings* s = native_exec_settings();
    s->irq_post_pump = true;
    s->irq_budget = 1000;
    ASSERT_EQ(native_exec_call(&ctx, F), 1);   // the first pump notes the time
    EXPECT_EQ(stats().irq_suppressed, 0u);
    // fn_k0 charges no cycles, so this return comes well within 1000 cycles of the first pump and
    // its pump is skipped.
    ASSERT_EQ(native_exec_call(&ctx, F), 1);
    EXPECT_EQ(stats().irq_suppressed, 1u) << "within the budget";
    // Once the full budget has passed, the pump is let through and the suppressed count stays at
    // 1.
    cycle_counter += 1000;
    ASSERT_EQ(native_exec_call(&ctx, F), 1);
    EXPECT_EQ(stats().irq_suppressed, 1u);
}

TEST_F(NativeCall, FromTheInterpreterOnlyEntriesAndWithUnitDepth) {
    struct Local {
        static void fn(CpuContext* ctx) {
            s_seen.tier = native_get_call_depth();
            ctx->pc = ctx->gpr[GPR_RA];
        }
    };
    // The cover hook would find this function for F + 4, so the refusal below comes from the rule
    // that the interpreter may only call entries, not from a failed lookup.
    s_cover = reg(F, Local::fn, {{F, 12}});
    const NativeLoaderHooks hooks{fake_cover, nullptr, nullptr, nullptr};
    native_exec_install_loader(&hooks);
    EXPECT_EQ(native_exec_call_from_interpreter(&ctx, F + 4), 0) << "an interior PC is no entry";
    // The same physical address as F, but seen through KSEG1, where nothing is registered.
    EXPECT_EQ(native_exec_call_from_interpreter(&ctx, 0xA0100000), 0) << "no entry of this segment";
    EXPECT_EQ(native_exec_call_from_interpreter(&ctx, F), 1);
    EXPECT_EQ(s_seen.tier, 1u) << "unit depth while it ran";
    EXPECT_EQ(native_get_call_depth(), 0u);
    // Without unit defer the call still runs natively, but the depth stays 0 while it does.
    native_exec_settings()->unit_defer = false;
    EXPECT_EQ(native_exec_call_from_interpreter(&ctx, F), 1);
    EXPECT_EQ(s_seen.tier, 0u);
}

TEST_F(NativeCall, NothingBeforeTheTierBooted) {
    reg(F, fn_k0, {{F, 12}});
    // The candidate is registered and its bytes match, so the boot flag alone causes the refusal.
    // It is tested before the statistics are touched.
    native_candidates_set_booted(false);
    EXPECT_EQ(native_exec_call(&ctx, F), 0);
    EXPECT_EQ(stats().calls_interp, 0u) << "not even counted";
}

}  // namespace
