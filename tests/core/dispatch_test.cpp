// Guest address dispatch: the BIOS loop's vector stubs, table calls and
// stop handling, the game index, the general dispatch's interpreter path
// and the miss path with its trampolines and fail-fast report.
#include "core/dispatch/dispatch.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/abi/bios_loop.h"
#include "core/time/clock.h"
#include "core/dispatch/dispatch_diag.h"
#include "core/abi/game_lookup.h"
#include "core/bus/code_validity.h"
#include "core/cpu/interp.h"
#include "platform/env.h"
#include "tests/support/guest_machine.h"
#include "platform/switches.h"

namespace {

constexpr u32 STOP = 0x80001234;   // the return address a host call waits for
constexpr u32 T0 = 8, T1 = 9, T2 = 10, T9 = 25;

std::string read_file(const char* path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class Dispatch : public ::testing::Test {
protected:
    GuestMachine m;
    CpuContext& ctx = m.ctx;
    void SetUp() override {
        env_unset("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
        env_unset("PSX_RECURSION_LIMIT");
        runtime_switches_read();
        cpu_dispatch_reread_settings();
        m.reset("dispatch");
    }
    // A host call of guest code at pc that returns to STOP.
    void call(u32 pc) {
        ctx.gpr[GPR_RA] = STOP;
        cpu_bios_entry_until(&ctx, pc, STOP);
    }
};

TEST_F(Dispatch, VectorStubsJumpWithoutTableLookup) {
    struct Case {
        const char* what;
        u32 vector;
        u32 words[4];
        u64 stub_cycles;
    };
    const Case cases[] = {
        {"lui/addiu/jr/nop at 0xB0", 0xB0, {0x3C080000, 0x25080500, 0x01000008, 0}, 4},
        {"addiu/jr/nop/nop at 0xA0", 0xA0, {0x24080500, 0x01000008, 0, 0}, 3},
    };
    for (const Case& c : cases) {
        m.reset("dispatch_vector");
        m.poke(c.vector, {c.words[0], c.words[1], c.words[2], c.words[3]});
        ctx.gpr[GPR_A0] = 2;
        ctx.gpr[GPR_A1] = 3;
        const u64 hits = bios_static_hits, before = clock_now();
        call(c.vector);
        EXPECT_EQ(ctx.gpr[GPR_T0], 0x500u) << c.what;
        EXPECT_EQ(ctx.gpr[GPR_V0], 5u) << c.what;
        EXPECT_EQ(bios_static_hits - hits, 1u) << c.what << ": only the kernel function is a table call";
        EXPECT_EQ(bios_last_key, 0x500u) << c.what;
        // The stub's instructions plus the three of the kernel function.
        EXPECT_EQ(clock_now() - before, c.stub_cycles + 3) << c.what;
        EXPECT_EQ(ctx.pc, 0u) << c.what;
        EXPECT_EQ(bios_dispatch_depth, 0) << c.what;
    }
}

TEST_F(Dispatch, GameEntryRunsTranslatedOnlyAtItsOwnAddress) {
    m.load_game_code();
    struct Case {
        const char* what;
        u32 pc;
        bool translated;
    } const cases[] = {
        {"KSEG0 entry", GAME_FN_INC_V0, true},
        {"KSEG1 alias", 0xA0012000, false},
    };
    for (const Case& c : cases) {
        ctx.gpr[GPR_V0] = 0;
        current_function_pc = 0;
        const u64 interpreted = cpu_dispatch_instruction_count(), misses = cpu_get_segment_miss_total();
        call(c.pc);
        EXPECT_EQ(ctx.gpr[GPR_V0], 1u) << c.what;
        EXPECT_EQ(current_function_pc, c.translated ? GAME_FN_INC_V0 : 0u) << c.what;
        EXPECT_EQ(cpu_dispatch_instruction_count() - interpreted, c.translated ? 0u : 3u) << c.what;
        EXPECT_EQ(cpu_get_segment_miss_total() - misses, c.translated ? 0u : 1u) << c.what;
    }
    EXPECT_FALSE(cpu_game_is_entry(0xA0012000));
    EXPECT_FALSE(cpu_game_is_entry(0x00012000));
    u32 target = 0, canonical = 0, kind = 9;
    u64 count = 0;
    ASSERT_EQ(cpu_top_segment_misses(&target, &canonical, &count, &kind, 1), 1u);
    EXPECT_EQ(target, 0xA0012000u);
    EXPECT_EQ(canonical, GAME_FN_INC_V0);
    EXPECT_STREQ(cpu_segment_kind_name(kind), "game");
}

TEST_F(Dispatch, ResumeEntryAndFallThrough) {
    m.load_game_code();
    call(GAME_FN_CALLER);   // calls the v0 incrementer, resumes at its return point
    EXPECT_EQ(ctx.gpr[GPR_V0], 1u);
    EXPECT_EQ(ctx.gpr[GPR_V1], 6u);
    ctx.gpr[GPR_V0] = 0;
    call(GAME_FN_FALLS);
    EXPECT_EQ(ctx.gpr[GPR_V0], 6u);
    EXPECT_EQ(current_function_pc, GAME_FN_ADD4) << "the next function ran through the guarded fall-through";
    EXPECT_EQ(translated_depth, 0);
}

TEST_F(Dispatch, OverwrittenCodeRangeIsInterpreted) {
    m.load_game_code();
    // The game rewrites its own function: v0 += 0x10 instead of 1.
    ctx.write32(GAME_FN_INC_V0, 0x24420010);
    EXPECT_FALSE(cpu_game_entry_valid(GAME_FN_INC_V0));
    EXPECT_TRUE(cpu_game_is_entry(GAME_FN_INC_V0));
    ctx.gpr[GPR_V0] = 0;
    current_function_pc = 0;
    call(GAME_FN_INC_V0);
    EXPECT_EQ(ctx.gpr[GPR_V0], 0x10u);
    EXPECT_EQ(current_function_pc, 0u);
}

TEST_F(Dispatch, OverlayCodeCountsItsEntryAndEveryTakenTransfer) {
    mem_set_overlay_region_floor(0x80000);
    // At 0x80100000: t0 = 3; loop: t0 -= 1; bnez t0, loop; then return.
    const u32 code[] = {0x24080003, 0x2508FFFF, 0x1500FFFE, 0x00000000, 0x03E00008, 0x00000000};
    for (u32 i = 0; i < 6; ++i) ctx.write32(0x80100000 + 4 * i, code[i]);
    const u64 before = cpu_dispatch_dirty_count();
    call(0x80100000);
    EXPECT_EQ(ctx.gpr[T0], 0u);
    // At least the entry and the two taken loop branches (a poll on the way
    // may end the stretch, and the dispatch then enters the loop again).
    EXPECT_GE(cpu_dispatch_dirty_count() - before, 3u);
    // The game's own translated code counts nothing.
    m.load_game_code();
    const u64 overlay = cpu_dispatch_dirty_count();
    call(GAME_FN_INC_V0);
    EXPECT_EQ(cpu_dispatch_dirty_count(), overlay);
}

TEST_F(Dispatch, StopAddressCountsOnlyOnTheEntryFrame) {
    m.load_game_code();
    // Kernel 0x600 calls t9 on a frame 16 bytes deeper, then jumps to t9 on
    // the caller's frame. With t9 as the stop address the first arrival is
    // on the deeper frame and must not end the call.
    ctx.gpr[T9] = GAME_FN_INC_V0;
    ctx.gpr[GPR_V0] = 0;
    ctx.gpr[GPR_RA] = 0x80009999;
    cpu_bios_entry_until(&ctx, 0x600, GAME_FN_INC_V0);
    EXPECT_EQ(ctx.gpr[GPR_V0], 1u) << "the deeper arrival ran the function once";
    EXPECT_EQ(ctx.gpr[GPR_SP], 0x801FFF00u);
    EXPECT_EQ(ctx.pc, 0u);
    EXPECT_EQ(bios_dispatch_depth, 0);
    EXPECT_EQ(bios_stop_latch, 0);
}

TEST_F(Dispatch, ReturnThroughAnotherFrameLatchesForTheOuterLoop) {
    m.load_game_code();
    // A nested loop whose guest stops (pc 0) away from the entry frame hands
    // the return address to the outer loop through the latch.
    ctx.gpr[GPR_RA] = STOP;
    bios_dispatch_depth = 1;   // as if an outer loop were active
    ctx.gpr[GPR_SP] = 0x801FFF00;
    m.poke(0x80021000, {0x27BD0010, 0x00000008, 0x00000000});   // addiu sp, sp, 16 / jr zero / nop
    cpu_bios_entry_until(&ctx, 0x80021000, 0x80007777);
    EXPECT_EQ(bios_stop_latch, 1);
    EXPECT_EQ(ctx.pc, STOP);
    EXPECT_EQ(bios_dispatch_depth, 1) << "the nested loop gave its level back";
    bios_stop_latch = 0;
    bios_dispatch_depth = 0;
}

TEST_F(Dispatch, TrampolinesResolveTheirTarget) {
    struct Case {
        const char* what;
        u32 words[7];
        u32 want_pc;
        u32 want_t1;
    };
    const Case cases[] = {
        {"lui/addiu/jr", {0x3C088005, 0x25081234, 0x01000008}, 0x80051234, 0x80020000},
        {"lui/addiu with a negative low half", {0x3C088005, 0x25088234, 0x01000008}, 0x80048234, 0x80020000},
        {"lui/ori/jr", {0x3C088005, 0x35088234, 0x01000008}, 0x80058234, 0x80020000},
        {"jr t1", {0x01200008, 0}, 0x80020000, 0x80020000},
        {"j", {0x0800C000, 0}, 0x80030000, 0x80020000},
        {"addiu/jr with a delay-slot addiu", {0x24080500, 0x01000008, 0x24090007}, 0x500, 7},
        {"jump table", {0x3C088004, 0x25080100, 0x00045080, 0x010A4021, 0x8D080000, 0x00000000, 0x01000008}, 0x80055550,
         0x80020000},
    };
    for (const Case& c : cases) {
        m.poke(0x80040000, {c.words[0], c.words[1], c.words[2], c.words[3], c.words[4], c.words[5], c.words[6]});
        m.poke(0x80040108, {0x80055550});
        ctx.gpr[T1] = 0x80020000;
        ctx.gpr[GPR_A0] = 2;
        ctx.pc = 0;
        cpu_dispatch_miss(&ctx, 0x80040000, 0x40000);
        EXPECT_EQ(ctx.pc, c.want_pc) << c.what;
        EXPECT_EQ(ctx.gpr[T1], c.want_t1) << c.what;
    }
}

TEST_F(Dispatch, SpecialTargetsOfTheMissPath) {
    ctx.pc = 0x1234;
    cpu_dispatch_miss(&ctx, 0, 0);
    EXPECT_EQ(ctx.pc, 0u);
    ctx.pc = 0x1234;
    cpu_dispatch_miss(&ctx, 0x80000E10, 0xE10);
    EXPECT_EQ(ctx.pc, 0u);
    // The delivery sentinel outside a handler resumes at the recorded PC.
    exc_set_resume_pc(0x80012000);
    cpu_dispatch_miss(&ctx, 0x80000048, 0x48);
    EXPECT_EQ(ctx.pc, 0x80012000u);
    ctx.pc = 0;
    EXPECT_TRUE(cpu_dispatch(&ctx, 0x80000048, 0));
    EXPECT_EQ(ctx.pc, 0x80012000u);
}

// Code fetched from the scratchpad or the I/O ports (any segment) raises an
// instruction bus error: Cause code 6 with BD clear, EPC at the target, the
// status stack pushed, and the exception vector next (the ROM one while BEV
// is set). Main RAM and the BIOS ROM around them do not.
TEST_F(Dispatch, FetchFromScratchpadOrPortsRaisesAnInstructionBusError) {
    struct Case {
        u32 target;
        u32 status;
        u32 vector;
    };
    const Case cases[] = {
        {0x1F800000, 0x00000401, 0x80000080}, {0x1F8003FC, 0x00000405, 0x80000080},
        {0x9F801810, 0x00000000, 0x80000080}, {0xBF801000, 0x00400001, 0xBFC00180},
        {0x1F802FFC, 0x0000000F, 0x80000080},
    };
    for (const Case& c : cases) {
        ctx.cop0[COP0_STATUS] = c.status;
        ctx.cop0[COP0_CAUSE] = 0x80000000u | 0x300u | (4u << 2);   // BD, software bits, an earlier code
        ctx.cop0[COP0_BADVADDR] = 0x1234;
        ctx.pc = 0;
        EXPECT_TRUE(cpu_dispatch(&ctx, c.target, 0)) << std::hex << c.target;
        EXPECT_EQ(ctx.pc, c.vector) << std::hex << c.target;
        EXPECT_EQ(ctx.cop0[COP0_EPC], c.target) << std::hex << c.target;
        EXPECT_EQ(ctx.cop0[COP0_CAUSE], 0x300u | (6u << 2)) << std::hex << c.target;
        EXPECT_EQ(ctx.cop0[COP0_STATUS], (c.status & ~0x3Fu) | ((c.status << 2) & 0x3Fu)) << std::hex << c.target;
        EXPECT_EQ(ctx.cop0[COP0_BADVADDR], 0x1234u) << "a bus error leaves BadVaddr";
    }
    for (u32 a : {0x1F7FFFFCu, 0x1F803000u, 0xBFC00000u, 0x80010000u}) EXPECT_FALSE(cpu_fetch_is_bus_error(a)) << std::hex << a;
}

TEST_F(Dispatch, UnknownTargetFailsFastWithTheReport) {
    // The missing-target stub of the BIOS module lands in the miss path.
    EXPECT_EXIT(call(0xBFC00300), ::testing::ExitedWithCode(1),
                "FAIL-FAST unknown dispatch: addr=0xBFC00300 phys=0x1FC00300 ra=0x80001234");
    const std::string crash = read_file("psx_crash.txt");
    EXPECT_EQ(crash.rfind("FAIL-FAST unknown dispatch: addr=0xBFC00300 phys=0x1FC00300 ra=0x80001234 a0=0x00000000 "
                          "a1=0x00000000 \xE2\x80\x94 see psx_last_run_report.json\n(recompiler discovery gap",
                          0),
              0u)
        << crash;
    EXPECT_EQ(crash.substr(crash.size() - 3), ")\n\n") << "the text and the halt's newline";
}

TEST_F(Dispatch, UnknownTargetStopsQuietlyWhenFailFastIsOff) {
    env_set("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0");
    runtime_switches_read();
    cpu_dispatch_reread_settings();
    ctx.gpr[GPR_V0] = 0x99;
    call(0xBFC00300);
    EXPECT_EQ(ctx.pc, 0u);
    EXPECT_EQ(bios_dispatch_depth, 0);
    env_unset("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
    runtime_switches_read();
}

TEST_F(Dispatch, MisalignedTargetIsFatal) {
    m.poke(0x80060000, {0x80012002});
    EXPECT_EXIT(cpu_dispatch_miss(&ctx, 0x80012002, 0x12002), ::testing::ExitedWithCode(1),
                "DISPATCH FATAL: misaligned target 0x80012002\n  aligned form: 0x80012000");
    const std::string crash = read_file("psx_crash.txt");
    EXPECT_NE(crash.find("  RAM scan for 0x80012002:\n    RAM[0x80060000] = 0x80012002\n"), std::string::npos) << crash;
    EXPECT_NE(crash.find("  RAM scan for 0x80012000:\n    (not found in live PSX RAM)\n"), std::string::npos) << crash;
    EXPECT_NE(crash.find("\n  dispatch_tail (last 0 of 0):\n"), std::string::npos) << crash;
}

TEST_F(Dispatch, RecursionLimitHasAFloorOf32) {
    env_set("PSX_RECURSION_LIMIT", "10");
    runtime_switches_read();
    cpu_dispatch_reread_settings();
    EXPECT_EQ(cpu_dispatch_recursion_limit(), 32);
    bios_dispatch_depth = 33;
    EXPECT_EXIT(cpu_dispatch(&ctx, 0x80012000, 0), ::testing::ExitedWithCode(1), "dispatch recursion guard tripped");
    bios_dispatch_depth = 0;
    env_unset("PSX_RECURSION_LIMIT");
    runtime_switches_read();
}

TEST_F(Dispatch, RecursionLimitDefault) {
    env_unset("PSX_RECURSION_LIMIT");
    runtime_switches_read();
    EXPECT_EQ(cpu_dispatch_recursion_limit(), 256);
}

TEST_F(Dispatch, BiosCallThroughAnotherSegmentIsLogged) {
    struct Case {
        u32 pc;
        bool logged;
    } const cases[] = {{0xBFC00100, false}, {0x9FC00100, true}, {0x1FC00100, true}, {0x9FC00100, true}};
    const u32 unique = cpu_get_segment_miss_unique();
    for (const Case& c : cases) {
        const u64 before = cpu_get_segment_miss_total();
        call(c.pc);
        EXPECT_EQ(cpu_get_segment_miss_total() - before, c.logged ? 1u : 0u) << std::hex << c.pc;
    }
    u32 targets[4], canonicals[4], kinds[4];
    u64 counts[4];
    ASSERT_GE(cpu_top_segment_misses(targets, canonicals, counts, kinds, 4), 2u);
    EXPECT_EQ(targets[0], 0x9FC00100u);
    EXPECT_EQ(counts[0], 2u);
    EXPECT_EQ(canonicals[0], 0xBFC00100u);
    EXPECT_STREQ(cpu_segment_kind_name(kinds[0]), "bios");
    EXPECT_EQ(targets[1], 0x1FC00100u);
    EXPECT_EQ(cpu_get_segment_miss_unique() - unique, 2u);
}

TEST_F(Dispatch, KernelFunctionDifferingFromRomIsInterpreted) {
    // A store inside kernel function 0x500 (its RAM now reads nop / jr ra)
    // makes it differ from the ROM: the table hit is refused and the code
    // in RAM is interpreted instead.
    m.poke(0x504, {0x03E00008});
    ctx.gpr[GPR_A0] = 2;
    ctx.gpr[GPR_A1] = 3;
    const u64 hits = bios_static_hits, interpreted = cpu_dispatch_instruction_count();
    call(0x500);
    EXPECT_EQ(bios_static_hits, hits);
    EXPECT_EQ(ctx.gpr[GPR_V0], 0u);
    EXPECT_EQ(cpu_dispatch_instruction_count() - interpreted, 3u);
}

TEST_F(Dispatch, SiteCountersAsJson) {
    cpu_site_counter_note(SITE_DISPATCH_A, 4);
    cpu_site_counter_note(SITE_DISPATCH_A, 4);
    cpu_site_counter_note(SITE_DISPATCH_A, 5);
    char buf[2048];
    const size_t n = cpu_write_site_counter_json(buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n),
              "  \"reentry_interp_8001A954\": {\"max_per_frame\": 0, \"cur_frame\": 0, \"cur_count\": 0, \"history\": []},\n"
              "  \"dispatch_8001A954\": {\"max_per_frame\": 0, \"cur_frame\": 0, \"cur_count\": 0, \"history\": []},\n"
              "  \"dispatch_80046264\": {\"max_per_frame\": 2, \"cur_frame\": 5, \"cur_count\": 1, \"history\": [{\"f\": 4, "
              "\"n\": 2, \"cyc\": " +
                  std::to_string(clock_now()) + "}]},\n");
}

}  // namespace

namespace {

TEST(BoundaryProbe, RecordsWatchedCrossingsAndTripsOnce) {
    env_set("PSX_XPROBE_WATCH", "8001A954, 80046264;80012000");
    env_set("PSX_XPROBE_FRAME_TRIP", "2");
    env_unset("PSX_XPROBE_STK_KB");
    env_unset("PSX_XPROBE_WARMUP");
    runtime_switches_read();
    cpu_xprobe_reread_settings();
    EXPECT_TRUE(cpu_xprobe_watching(0x80046264));
    EXPECT_FALSE(cpu_xprobe_watching(0x80046268));
    XprobeCrossing c{1, 2, 0x80010000, 0x80012000, 0x801FFF00, 0x80010008, 1, 12};
    cpu_xprobe_note_crossing(&c);
    c.target = 0x80099999;   // not watched: not recorded
    cpu_xprobe_note_crossing(&c);
    c.target = 0x8001A954;
    cpu_xprobe_note_crossing(&c);
    char buf[4096];
    cpu_xprobe_write_json(buf, sizeof buf);
    const std::string json(buf);
    EXPECT_EQ(json.rfind("{\"tripped\": 0, \"trip_frame\": 0, \"mixed_depth_now\": 1, ", 0), 0u) << json;
    EXPECT_NE(json.find("\"watched\": [\"0x8001A954\", \"0x80046264\", \"0x80012000\"]"), std::string::npos) << json;
    EXPECT_NE(json.find("\"summary\": [{\"f\": 0, \"cr\": 2, "), std::string::npos) << json;
    EXPECT_NE(json.find("\"tgt\": \"0x8001A954\""), std::string::npos) << json;
    EXPECT_EXIT(cpu_xprobe_note_crossing(&c), ::testing::ExitedWithCode(1), "xprobe: interp<->compiled boundary onset trip");
    for (const char* v : {"PSX_XPROBE_WATCH", "PSX_XPROBE_FRAME_TRIP"}) env_unset(v);
    runtime_switches_read();
    cpu_xprobe_reread_settings();
}

}  // namespace
