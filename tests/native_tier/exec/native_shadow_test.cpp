// Shadow runs in diff mode: the interpreter's result always stands; clean
// comparisons count up to 32 after which the candidate runs natively; a
// divergence (one cycle short here) ends native runs of it for good
// without blacklisting it; device reads skip the comparison; a diff
// address shadows every call of the functions covering it and refuses
// their interior entries; longjmps out of either half end the run early.
#include <csetjmp>

#include "core/bus/mem_diag.h"
#include "core/cpu/lockstep.h"
#include "core/dispatch/dispatch.h"
#include "core/time/charge.h"
#include "core/time/clock.h"
#include "native_tier/exec/native_svc.h"
#include "tests/native_tier/exec/native_exec_test_util.h"

namespace {

constexpr u32 F = 0x80100000;

// State shared between the test bodies and the host functions, which receive nothing but the
// context. It outlives a single test, so SetUp resets it; a charge or trip left behind would
// change the next test's result.
struct Script {
    u32 charge = 0;     // cycles the host function charges
    int runs = 0;       // host function calls
    bool trip = false;  // longjmp out of the native half
} s_fn;
// Armed by setjmp in a test body, so a jump through it is valid only until that test function
// returns.
std::jmp_buf s_escape;

// Does natively what the guest words do: add 5 to v0 and return to ra. The charge comes from the
// script, so a test can make the cycles agree with the interpreter's or miss them on purpose.
void fn_add5(CpuContext* ctx) {
    s_fn.runs++;
    // The jump leaves after the run is counted but before v0, the cycles or pc change.
    if (s_fn.trip) std::longjmp(s_escape, 1);
    ctx->gpr[GPR_V0] += 5;
    native_svc_add_cycles(s_fn.charge);
    ctx->pc = ctx->gpr[GPR_RA];
}

class NativeShadow : public NativeExecTest {
protected:
    void SetUp() override {
        NativeExecTest::SetUp();
        s_fn = Script{};
        // Set after the base SetUp, so every test here starts in diff mode; those that need a
        // plain native call turn it off themselves.
        native_exec_settings()->diff_mode = true;
    }
    // The interpreter's cycles for the code at pc, before any candidate
    // exists for it.
    u32 interpreted_cycles(u32 pc) {
        // The run works on a copy, so the registers the test goes on to use stay as they were.
        CpuContext copy = ctx;
        // Cycles still pending from earlier work are settled before the start time is read, or
        // they would be counted as this run's. The flush after the dispatch brings in the run's
        // own.
        clock_flush_pending();
        const u64 start = clock_now();
        cpu_dispatch(&copy, pc, copy.gpr[GPR_RA]);
        clock_flush_pending();
        return (u32)(clock_now() - start);
    }
    // Returns 1 when the call was handled and 0 when it was refused. Clearing pc first keeps a
    // RETURN_PC left by an earlier call from passing for this one's result.
    i32 call(u32 pc) {
        ctx.pc = 0;
        return native_exec_call(&ctx, pc);
    }
};

TEST_F(NativeShadow, ThirtyTwoCleanComparisonsThenNative) {
    place(F, WORDS_ADD5, 3);
    // Measured before the candidate is registered, and then charged by the host function, so that
    // both halves cost the same and the comparisons come out clean.
    s_fn.charge = interpreted_cycles(F);
    ASSERT_GT(s_fn.charge, 0u);
    const i32 c = reg(F, fn_add5, {{F, 12}});
    ctx.gpr[GPR_V0] = 0;
    // v0 is carried from call to call: after the third it must be 15. If both halves wrote to the
    // guest context it would be 30.
    for (u32 i = 1; i <= 32; ++i) {
        ASSERT_EQ(call(F), 1);
        ASSERT_EQ(stats().last_divergence_kind, SHADOW_DIV_NONE) << "call " << i;
        EXPECT_EQ(native_candidate(c)->diff_passes, i);
        EXPECT_EQ(ctx.gpr[GPR_V0], 5 * i) << "the interpreter's result, once per call";
        EXPECT_EQ(ctx.pc, RETURN_PC);
    }
    EXPECT_EQ(s_fn.runs, 32) << "the native half ran on a scratch context each time";
    // Native halves count as shadow calls, not as native calls, which is why calls_native is still
    // 0 after 32 host runs.
    EXPECT_EQ(stats().shadow_calls, 32u);
    EXPECT_EQ(stats().calls_native, 0u);
    EXPECT_FALSE(native_exec_in_shadow());
    EXPECT_TRUE(native_exec_settings()->native_on) << "the switches are given back";
    EXPECT_FALSE(native_exec_settings()->irq_suppress);
    ASSERT_EQ(call(F), 1);
    EXPECT_EQ(stats().shadow_calls, 32u) << "trusted from the 33rd call on";
    EXPECT_EQ(stats().calls_native, 1u);
    EXPECT_EQ(ctx.gpr[GPR_V0], 5u * 33);
}

TEST_F(NativeShadow, OneCycleShortDivergesWithoutBlacklisting) {
    place(F, WORDS_ADD5, 3);
    s_fn.charge = interpreted_cycles(F) - 1;
    const i32 c = reg(F, fn_add5, {{F, 12}});
    // Starting from 1 makes the expected 6 differ from the 5 a run from a cleared v0 would give.
    ctx.gpr[GPR_V0] = 1;
    ASSERT_EQ(call(F), 1);
    EXPECT_EQ(stats().last_divergence_kind, SHADOW_DIV_CYCLES);
    EXPECT_EQ(ctx.gpr[GPR_V0], 6u) << "the guest keeps the interpreter's result";
    const OverlayCandidate& o = *native_candidate(c);
    // A nonzero device_touch is what bars the candidate from now on, while its state stays valid.
    EXPECT_NE(o.device_touch, 0u);
    EXPECT_EQ(o.diff_passes, 0u);
    EXPECT_EQ(o.state, CANDIDATE_VALID) << "not blacklisted";
    EXPECT_EQ(stats().divergences, 1u);
    // The divergence is recorded by physical address: 0x80100000 is masked to 0x00100000.
    EXPECT_EQ(stats().first_divergence, F & 0x1FFFFFFFu);
    const int runs = s_fn.runs;
    // A refused call returns 0 and starts no shadow run either, so shadow_calls stays at 1.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(call(F), 0);
    EXPECT_EQ(s_fn.runs, runs) << "never run natively again";
    EXPECT_EQ(stats().shadow_calls, 1u);
}

TEST_F(NativeShadow, ADeviceReadSkipsTheCheckAndTheCount) {
    // t0 = I_STAT; return.
    place(F, {0x3C081F80, 0x8D081070, 0x03E00008, 0x00000000});
    // The host function deliberately does not match this guest code. Were it run and compared, v0
    // would differ, so an untouched candidate shows that no comparison took place.
    const i32 c = reg(F, fn_add5, {{F, 16}});
    ASSERT_EQ(call(F), 1);
    EXPECT_EQ(stats().shadow_calls, 1u);
    EXPECT_EQ(s_fn.runs, 0) << "no native half";
    EXPECT_EQ(native_candidate(c)->diff_passes, 0u);
    EXPECT_EQ(native_candidate(c)->device_touch, 0u);
    EXPECT_EQ(ctx.pc, RETURN_PC);
    EXPECT_EQ(lockstep_mode, 0);
}

TEST_F(NativeShadow, DivergenceKindsInOrder) {
    CpuContext a{}, b{};
    // The arguments are the two contexts, the two cycle counts, whether memory agrees, and whether
    // the native half asked to bail.
    EXPECT_EQ(native_shadow_divergence_kind(a, b, 5, 5, true, false), SHADOW_DIV_NONE);
    EXPECT_EQ(native_shadow_divergence_kind(a, b, 5, 5, true, true), SHADOW_DIV_BAIL);
    struct Case {
        const char* what;
        void (*change)(CpuContext*);
        i32 kind;
    };
    // Each case changes one field of an otherwise zeroed context, so the kind returned can come
    // from that field alone. Several use a high index, such as gpr[31] or countdown[32], so a
    // comparison that stops early in the array fails.
    const Case cases[] = {
        {"resume PC", [](CpuContext* c) { c->pc = 4; }, SHADOW_DIV_PC},
        {"r31", [](CpuContext* c) { c->gpr[31] = 1; }, SHADOW_DIV_GPR},
        {"HI", [](CpuContext* c) { c->hi = 1; }, SHADOW_DIV_HI},
        {"LO", [](CpuContext* c) { c->lo = 1; }, SHADOW_DIV_LO},
        {"COP0", [](CpuContext* c) { c->cop0[31] = 1; }, SHADOW_DIV_COP0},
        {"GTE data", [](CpuContext* c) { c->gte_data[3] = 1; }, SHADOW_DIV_GTE_DATA},
        {"GTE control", [](CpuContext* c) { c->gte_ctrl[31] = 1; }, SHADOW_DIV_GTE_CTRL},
        {"HI/LO stamp", [](CpuContext* c) { c->hilo_ready_cycle = 1; }, SHADOW_DIV_HILO_READY},
        {"GTE stamp", [](CpuContext* c) { c->gte_ready_cycle = 1; }, SHADOW_DIV_GTE_READY},
        {"countdown 32", [](CpuContext* c) { c->countdown[32] = 1; }, SHADOW_DIV_COUNTDOWN},
        {"consume", [](CpuContext* c) { c->consume_index = 1; }, SHADOW_DIV_CONSUME},
        {"last load", [](CpuContext* c) { c->last_load_reg = 1; }, SHADOW_DIV_LAST_LOAD},
        {"pending load", [](CpuContext* c) { c->pending_load_reg = 1; }, SHADOW_DIV_PENDING_LOAD},
        {"load latency", [](CpuContext* c) { c->load_latency = 1; }, SHADOW_DIV_LOAD_LATENCY},
        {"a bus callback is not compared", [](CpuContext* c) { c->read8 = mem_read8; }, SHADOW_DIV_NONE},
    };
    for (const Case& c : cases) {
        CpuContext x{};
        c.change(&x);
        EXPECT_EQ(native_shadow_divergence_kind(a, x, 5, 5, true, false), c.kind) << c.what;
    }
    // Here pc, cycles, memory and the bail all differ at once, and only the first kind in the
    // order is reported.
    CpuContext x{};
    x.pc = 4;
    EXPECT_EQ(native_shadow_divergence_kind(a, x, 5, 6, false, true), SHADOW_DIV_MEMORY) << "memory first";
    EXPECT_EQ(native_shadow_divergence_kind(a, b, 5, 6, true, true), SHADOW_DIV_CYCLES) << "cycles before a bail";
}

i32 s_cover = -1;
// Names the same candidate for whatever address is asked, so a test must set s_cover before the
// hook is used.
i32 fake_cover(u32, u32) { return s_cover; }

TEST_F(NativeShadow, ADiffAddressInASecondRangeShadowsEveryCall) {
    place(F, WORDS_ADD5, 3);
    // Two words fill the 8 bytes of the second range. The function never executes them; they only
    // give the diff address something to fall in.
    place(F + 0x100, {0, 0});
    s_fn.charge = interpreted_cycles(F);
    s_cover = reg(F, fn_add5, {{F, 12}, {F + 0x100, 8}});
    const NativeLoaderHooks hooks{fake_cover, nullptr, nullptr, nullptr};
    native_exec_install_loader(&hooks);
    // F + 0x104 lies in the second range, F + 0x100 up to F + 0x108, and not at an entry, so the
    // whole function has to be selected through its ranges.
    native_exec_settings()->diff_addr = F + 0x104;
    // 40 calls go past the 32 clean ones after which a candidate would otherwise run natively.
    for (int i = 0; i < 40; ++i) ASSERT_EQ(call(F), 1);
    EXPECT_EQ(stats().shadow_calls, 40u) << "every call, past 32 clean ones";
    EXPECT_EQ(stats().calls_native, 0u);
    EXPECT_EQ(call(F + 4), 0) << "interior entries are refused";
    EXPECT_EQ(stats().divergences, 0u);
    // Another function sharing code with the function entered at the diff
    // address is shadowed too.
    native_exec_settings()->diff_addr = F;
    EXPECT_TRUE(native_shadow_selects(s_cover, F & 0x1FFFFFFFu));
}

TEST_F(NativeShadow, BelowTheKernelAreaNeverShadowedNorRefused) {
    constexpr u32 K = 0x80008000;
    place(K, WORDS_ADD5, 3);
    s_cover = reg(K, fn_add5, {{K, 12}});
    const NativeLoaderHooks hooks{fake_cover, nullptr, nullptr, nullptr};
    native_exec_install_loader(&hooks);
    // The charge is still 0 here, so a shadow run would have diverged on cycles; the call goes
    // straight to native although diff mode is on.
    ASSERT_EQ(call(K), 1);
    EXPECT_EQ(stats().shadow_calls, 0u);
    EXPECT_EQ(stats().calls_native, 1u);
    ASSERT_EQ(call(K + 4), 1) << "an interior entry runs";
    EXPECT_EQ(stats().calls_native, 2u);
}

// A store the interpreter half makes to TRIP longjmps out, as a thread
// switch to the run loop would.
constexpr u32 TRIP = 0x80110000;
void trip_on_store(u32 address, u32) {
    // The guest code forms this address with its lui, so the comparison is with the full KSEG0
    // address. Other stores pass unhindered.
    if (address == TRIP) std::longjmp(s_escape, 1);
}

TEST_F(NativeShadow, ALongjmpDuringEitherHalfEndsTheRunEarly) {
    // t0 = TRIP; store to it; v0 += 5; return.
    place(F, {0x3C088011, 0xAD000000, 0x24420005, 0x03E00008, 0x00000000});
    // Set before setjmp and not changed afterwards, as is latch, so both still hold their values
    // after the jump. A local modified in between would not be reliable.
    const i32 c = reg(F, fn_add5, {{F, 20}});
    const u32 latch = bios_stop_latch;

    mem_set_store_observer(trip_on_store);
    // setjmp returns 0 when armed and 1 when the jump arrives, so the code after the block is
    // reached only by way of the longjmp.
    if (setjmp(s_escape) == 0) {
        call(F);
        FAIL() << "the store did not trip";
    }
    // Removed before the second call, whose interpreter half makes the same store and has to
    // complete for the native half to start.
    mem_set_store_observer(nullptr);
    // The jump skipped the rest of the shadow run, so it still counts as active until it is ended
    // explicitly.
    ASSERT_TRUE(native_exec_in_shadow());
    native_shadow_end_on_longjmp();   // what the run loop does after the jump
    EXPECT_FALSE(native_exec_in_shadow());
    EXPECT_EQ(native_candidate(c)->device_touch, 0u) << "the interpreter half marks nothing";
    EXPECT_TRUE(native_exec_settings()->native_on);
    EXPECT_FALSE(native_exec_settings()->irq_suppress);
    EXPECT_EQ(lockstep_mode, 0);
    EXPECT_EQ((u32)bios_stop_latch, latch);

    s_fn.trip = true;
    if (setjmp(s_escape) == 0) {
        call(F);
        FAIL() << "the native half did not jump";
    }
    ASSERT_TRUE(native_exec_in_shadow());
    // The second way of ending a cut-short run. It too must give back the switches and stop the
    // replay, but here the candidate is marked.
    native_shadow_end_at_switch(0);
    EXPECT_FALSE(native_exec_in_shadow());
    EXPECT_NE(native_candidate(c)->device_touch, 0u) << "cut short in its native half";
    EXPECT_EQ(native_candidate(c)->state, CANDIDATE_VALID);
    EXPECT_EQ(lockstep_replay_active, 0);
    EXPECT_TRUE(native_exec_settings()->native_on);
    // With trip still set, an unexpected native run would jump back to the setjmp above instead of
    // failing the check below.
    s_fn.trip = false;
    EXPECT_EQ(call(F), 0) << "never run natively again";
}

TEST_F(NativeShadow, ABailInTheNativeHalfBlacklists) {
    struct Local {
        static void fn(CpuContext* ctx) {
            // The request is accepted only while a native half is running; the test makes the same
            // call outside a shadow run and gets false.
            EXPECT_TRUE(native_shadow_request_bail()) << "inside the native half";
            ctx->pc = ctx->gpr[GPR_RA];
        }
    };
    place(F, WORDS_ADD5, 3);
    const i32 c = reg(F, Local::fn, {{F, 12}});
    EXPECT_FALSE(native_shadow_request_bail()) << "no shadow run";
    ASSERT_EQ(call(F), 1);
    EXPECT_EQ(native_candidate(c)->state, CANDIDATE_BLACKLISTED);
    EXPECT_EQ(bios_stop_latch, 0) << "the guest bail flag is the interpreter half's";
}

}  // namespace

namespace {

// Returns to ra like a normal function but leaves a fallback request behind, and neither adds 5
// nor charges cycles.
void fn_fallback_once(CpuContext* ctx) {
    s_fn.runs++;
    native_svc_request_fallback(nullptr, 0, 0);
    ctx->pc = ctx->gpr[GPR_RA];
}

TEST_F(NativeShadow, AFallbackRequestInTheNativeHalfIsNotLeftForTheNextCall) {
    constexpr u32 G = F + 0x100;
    place(F, WORDS_ADD5, 3);
    place(G, WORDS_ADD5, 3);
    reg(F, fn_fallback_once, {{F, 12}});
    s_fn.charge = interpreted_cycles(G);
    native_exec_settings()->diff_mode = false;
    reg(G, fn_add5, {{G, 12}});
    native_exec_settings()->diff_mode = true;
    ASSERT_EQ(call(F), 1) << "a shadow run answers handled";
    ASSERT_EQ(s_fn.runs, 1);
    // With diff mode off G runs natively at once, so a request still standing from F's native half
    // would be taken for G's own.
    native_exec_settings()->diff_mode = false;
    EXPECT_EQ(call(G), 1) << "the next native call is not taken for the fallback";
    // F ran only as a shadow half, so the one native call is G's.
    EXPECT_EQ(stats().calls_native, 1u);
}

}  // namespace
