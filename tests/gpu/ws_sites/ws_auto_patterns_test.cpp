// The automatic widescreen patterns of interpreted code: the screen-bounds
// window tests, screen-edge tests widened with no configured site, the
// backdrop-scroll pattern and its backward walks, and the per-PC verdict
// caches. Code windows are instruction words placed in RAM.
#include <string>

#include "core/bus/code_validity.h"
#include "core/cpu/cpu_hooks.h"
#include "core/cpu/ws_analysis.h"
#include "gpu/ws_sites/ws_sites.h"
#include "tests/gpu/ws_sites/ws_guest_code.h"

using namespace wsg;

namespace {

// --- Window tests -----------------------------------------------------------

class WsScreenWindow : public ::testing::Test {
protected:
    void TearDown() override { ws_set_screen_imms(nullptr, 0, nullptr, 0); }
    static bool bounds(const std::vector<u32>& w) { return ws_is_screen_bounds_function(w.data(), (i32)w.size()); }
    static bool bltz_at(const std::vector<u32>& w, i32 n) { return ws_is_screen_x_bltz(w.data(), (i32)w.size(), n); }
};

TEST_F(WsScreenWindow, BoundsFunctionNeedsWidthAndHeight) {
    struct Case {
        const char* what;
        std::vector<u32> words;
        bool want;
    } cases[] = {
        {"SLTI width, SLTIU height", {NOP, slti(V0, A0, 320), jr(RA), sltiu(V1, A1, 224)}, true},
        {"SLTIU 321, SLTI 241", {sltiu(V0, A0, 321), slti(V1, A1, 241)}, true},
        {"width only", {slti(V0, A0, 320), slti(V1, A1, 321)}, false},
        {"height only", {slti(V0, A0, 224), sltiu(V1, A1, 241)}, false},
        {"other compares", {slti(V0, A0, 256), i_type(0x0C, A1, V1, 224), addiu(V1, A1, 320)}, false},
        {"empty", {}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(bounds(c.words), c.want) << c.what;
    // A width match is not also a height match.
    const u32 w[] = {320}, h[] = {320, 200};
    ws_set_screen_imms(w, 1, h, 2);
    EXPECT_FALSE(bounds({slti(V0, A0, 320), slti(V1, A0, 320)}));
    EXPECT_TRUE(bounds({slti(V0, A0, 320), slti(V1, A0, 200)}));
    EXPECT_FALSE(bounds({slti(V0, A0, 321), slti(V1, A1, 224)})) << "the defaults were replaced";
}

TEST_F(WsScreenWindow, ScreenXBltzForms) {
    const u32 add = addu(T0, A0, A1), sub = subu(T1, A0, A1), width = slti(V0, T1, 320);
    struct Case {
        const char* what;
        std::vector<u32> words;
        i32 n;
        bool want;
    } cases[] = {
        {"width compare in the delay slot", {bltz(T0, 4), sltiu(V0, T0, 320)}, 0, true},
        {"delay slot compares another bound", {bltz(T0, 4), slti(V0, T0, 224)}, 0, false},
        {"BGEZ", {bgez(T0, 4), slti(V0, T0, 320)}, 0, false},
        {"index out of the window", {bltz(T0, 4), slti(V0, T0, 320)}, 2, false},
        {"negative index", {bltz(T0, 4), slti(V0, T0, 320)}, -1, false},
        {"ADDU, SUBU next, compare after it", {add, bltz(T0, 4), sub, width}, 1, true},
        {"compare two after the SUBU", {add, bltz(T0, 4), NOP, sub, NOP, width}, 1, true},
        {"compare three after the SUBU", {add, bltz(T0, 4), sub, NOP, NOP, width}, 1, false},
        {"SUBU four after the BLTZ", {add, bltz(T0, 4), NOP, NOP, NOP, sub, width}, 1, true},
        {"SUBU five after the BLTZ", {add, bltz(T0, 4), NOP, NOP, NOP, NOP, sub, width}, 1, false},
        {"SUBU of other operands", {add, bltz(T0, 4), subu(T1, A0, A2), width}, 1, false},
        {"SUBU with its operands swapped", {add, bltz(T0, 4), subu(T1, A1, A0), width}, 1, false},
        {"ADDU writes another register", {addu(T2, A0, A1), bltz(T0, 4), sub, width}, 1, false},
        {"no word before the BLTZ", {bltz(T0, 4), sub, width}, 0, false},
        {"SUBU as the last word", {add, bltz(T0, 4), sub}, 1, false},
    };
    for (const Case& c : cases) EXPECT_EQ(bltz_at(c.words, c.n), c.want) << c.what;
}

// --- Screen-edge tests in interpreted code ------------------------------------

// x = a0 + a2; BLTZ x (left edge); x = a0 - a2; SLTI and SLTIU x against
// the width; SLTI a1 against the height.
constexpr u32 CLIP = 0x80050000;
std::vector<u32> clip_function(bool with_height) {
    return {
        addu(T0, A0, A2),     // +0
        bltz(T0, 6),          // +4  -> +32
        NOP,                  // +8
        subu(T1, A0, A2),     // +12
        slti(V0, T1, 320),    // +16
        sltiu(V1, T1, 320),   // +20
        with_height ? slti(A3, A1, 224) : NOP,   // +24
        NOP,                  // +28
        jr(RA),               // +32
        NOP,
    };
}

class WsAutoScreenX : public GuestCodeTest {
protected:
    void SetUp() override {
        GuestCodeTest::SetUp();
        ws_set_screen_imms(nullptr, 0, nullptr, 0);
        ws_set_auto_screen(true, false);
        widen(16, 9, 1);
    }
    void TearDown() override {
        ws_set_auto_screen(false, false);
        GuestCodeTest::TearDown();
    }
    // The three tests of the function at `at` for an x: whether the BLTZ
    // was taken, and v0 and v1.
    struct Outcome {
        bool taken;
        u32 slti, sltiu;
    };
    Outcome run(u32 at, i32 x) {
        ctx.gpr[A0] = (u32)x;
        ctx.gpr[A2] = 0;
        Outcome o;
        step(at);
        o.taken = step(at + 4) == at + 32;
        step(at + 12);
        step(at + 16);
        step(at + 20);
        o.slti = ctx.gpr[V0];
        o.sltiu = ctx.gpr[V1];
        return o;
    }
};

TEST_F(WsAutoScreenX, ScreenBoundsTestsWidenWithNoConfiguredSite) {
    place(CLIP, clip_function(true));
    Outcome o = run(CLIP, -20);
    EXPECT_FALSE(o.taken) << "-20 lies inside the widened left edge (-53)";
    EXPECT_EQ(o.sltiu, 1u) << "the screen-width SLTIU compares the signed halfword";
    o = run(CLIP, -60);
    EXPECT_TRUE(o.taken);
    o = run(CLIP, 340);
    EXPECT_EQ(o.slti, 1u) << "340 < 320 + 53";
    EXPECT_EQ(o.sltiu, 1u) << "340 + 53 < 320 + 106";
    o = run(CLIP, 380);
    EXPECT_EQ(o.slti, 0u);
    // The height compare stays as it is.
    ctx.gpr[A1] = 230;
    step(CLIP + 24);
    EXPECT_EQ(ctx.gpr[A3], 0u);

    widen(4, 3, 1);
    o = run(CLIP, -20);
    EXPECT_TRUE(o.taken) << "no widening at 4:3";
    EXPECT_EQ(o.sltiu, 0u);
    o = run(CLIP, 340);
    EXPECT_EQ(o.slti, 0u);

    widen(16, 9, 1);
    ws_set_auto_screen(false, false);
    o = run(CLIP, -20);
    EXPECT_TRUE(o.taken) << "auto_screen_x off";
    EXPECT_EQ(o.sltiu, 0u);
}

TEST_F(WsAutoScreenX, NoHeightCompareNoWidening) {
    place(CLIP + 0x1000, clip_function(false));
    Outcome o = run(CLIP + 0x1000, -20);
    EXPECT_TRUE(o.taken);
    EXPECT_EQ(o.sltiu, 0u);
    o = run(CLIP + 0x1000, 340);
    EXPECT_EQ(o.slti, 0u);
}

TEST_F(WsAutoScreenX, DelaySlotForm) {
    constexpr u32 at = CLIP + 0x2000;
    place(at, {bltz(T0, 3), slti(V0, T0, 320), slti(V1, T1, 224), NOP, NOP});
    ctx.gpr[T0] = (u32)-20;
    EXPECT_EQ(step(at), at + 8) << "not taken";
    ctx.gpr[T0] = (u32)-54;
    EXPECT_EQ(step(at), at + 16);
}

TEST_F(WsAutoScreenX, VerdictIsReworkedWhenTheCodeMapChanges) {
    constexpr u32 at = CLIP + 0x3000;
    place(at, clip_function(false));
    EXPECT_TRUE(run(at, -20).taken);
    // A height compare appears in the window, but not at the analysed PCs:
    // the verdicts stand until the code map says code changed.
    place(at + 24, {slti(A3, A1, 224)});
    EXPECT_TRUE(run(at, -20).taken);
    const u32 generation = mem_code_map_generation();
    mem_mark_code_dirty(at & 0x1FFFFFFF, 4);
    ASSERT_NE(mem_code_map_generation(), generation);
    EXPECT_FALSE(run(at, -20).taken);
    EXPECT_EQ(run(at, 340).slti, 1u);
}

// --- The backdrop pattern ---------------------------------------------------

// The layer's scroll x from scratchpad 0x1F800176, divided into columns
// (t4), and the two edge columns a0 = q + lo, a1 = q + hi.
std::vector<u32> backdrop(i32 lo, i32 hi) {
    return {
        lui(T0, 0x6666),          // 0
        ori(T0, T0, 0x6667),      // 1
        lui(T1, 0x1F80),          // 2
        lh(T2, 0x176, T1),        // 3
        NOP,                      // 4
        mult(T2, T0),             // 5
        mfhi(T3),                 // 6
        sra(T4, T3, 5),           // 7
        addiu(A0, T4, lo),        // 8: lower or upper edge
        addiu(A1, T4, hi),        // 9
        jr(RA),                   // 10
        NOP,
    };
}

constexpr u32 BACKDROP = 0x80070000;

struct Verdict {
    u8 kind;
    s16 step;
};
Verdict verdict(u32 pc) {
    Verdict v{0xFF, -1};
    cpu_ws_backdrop_site(pc, &v.kind, &v.step);
    return v;
}

class WsBackdropPattern : public GuestCodeTest {
protected:
    // Places a pattern at its own spot (4 KiB apart: no window sees two)
    // and returns its address.
    u32 put(const std::vector<u32>& words) {
        const u32 at = BACKDROP + 0x1000 * next_++;
        place(at, words);
        return at;
    }
    u32 next_ = 0;
};

TEST_F(WsBackdropPattern, FindsTheTwoEdgesWithTheirStep) {
    const u32 at = put(backdrop(16, 48));
    Verdict v = verdict(at + 32);
    EXPECT_EQ(v.kind, 1);
    EXPECT_EQ(v.step, 32);
    v = verdict(at + 36);
    EXPECT_EQ(v.kind, 2);
    EXPECT_EQ(v.step, 32);
    for (u32 i : {0u, 1u, 3u, 5u, 7u, 10u}) EXPECT_EQ(verdict(at + 4 * i).kind, 0) << "word " << i;
    EXPECT_EQ(verdict(at + 32 - 0x80000000u + 0xA0000000u).kind, 1) << "the KSEG1 alias";

    const u32 rev = put(backdrop(48, 16));
    EXPECT_EQ(verdict(rev + 32).kind, 2) << "the larger immediate first";
    EXPECT_EQ(verdict(rev + 36).kind, 1);
    EXPECT_EQ(verdict(rev + 36).step, 32);

    const u32 same = put(backdrop(16, 16));
    EXPECT_EQ(verdict(same + 32).kind, 0) << "equal immediates";
    EXPECT_EQ(verdict(same + 36).kind, 0);
}

TEST_F(WsBackdropPattern, OperandsAndFlowThatBreakThePattern) {
    std::vector<u32> w = backdrop(16, 48);
    w[5] = mult(T0, T2);   // the other operand order
    EXPECT_EQ(verdict(put(w) + 32).kind, 1);
    w = backdrop(16, 48);
    w[1] = ori(T0, T0, 0x6668);
    EXPECT_EQ(verdict(put(w) + 32).kind, 0) << "another constant";
    w = backdrop(16, 48);
    w[3] = lh(T2, 0x174, T1);
    EXPECT_EQ(verdict(put(w) + 32).kind, 0) << "another scratchpad halfword";
    w = backdrop(16, 48);
    w[7] = sra(T4, T3, 4);
    EXPECT_EQ(verdict(put(w) + 32).kind, 0) << "another shift";
    w = backdrop(16, 48);
    w[8] = addiu(T4, T4, 16);
    EXPECT_EQ(verdict(put(w) + 36).kind, 0) << "the first edge overwrites the quotient";
    w = backdrop(16, 48);
    w[4] = jal(0x80001000);
    EXPECT_EQ(verdict(put(w) + 32).kind, 0) << "a call may change t2";
    w = backdrop(16, 48);
    w.insert(w.begin() + 3, addiu(T2, ZERO, 5));   // then LH overwrites it: still a halfword
    EXPECT_EQ(verdict(put(w) + 36).kind, 1);
    w = backdrop(16, 48);
    w.insert(w.begin() + 5, addiu(T2, T2, 8));     // an adjusted halfword
    EXPECT_EQ(verdict(put(w) + 36).kind, 1);
}

TEST_F(WsBackdropPattern, WindowEndingInsideThePatternFindsNothing) {
    const u32 ram_end = 0x80000000u + mem_get_ram_size();
    // The upper edge in RAM's last word: both found.
    std::vector<u32> w = backdrop(16, 48);
    w.resize(10);
    place(ram_end - 40, w);
    EXPECT_EQ(verdict(ram_end - 8).kind, 1);
    // One word later the upper edge would lie past RAM.
    w.resize(9);
    place(ram_end - 36, w);
    EXPECT_EQ(verdict(ram_end - 4).kind, 0);
}

TEST_F(WsBackdropPattern, SignFixOfTheCopyIsSkipped) {
    auto with_fix = [](u32 clear) {
        std::vector<u32> w = backdrop(16, 48);
        w.resize(8);
        const u32 fix = addiu(T4, A2, 1);
        for (u32 x : {addu(A2, T4, ZERO), sll(T4, T4, 16), bgez(T4, 3), fix, clear, fix, addiu(A0, T4, 16),
                      addiu(A1, T4, 48), jr(RA), NOP})
            w.push_back(x);
        return w;
    };
    const u32 at = put(with_fix(addu(A2, ZERO, ZERO)));
    EXPECT_EQ(verdict(at + 4 * 14).kind, 1);
    EXPECT_EQ(verdict(at + 4 * 15).kind, 2);
    EXPECT_EQ(verdict(at + 4 * 8).kind, 0) << "the copy itself is no site";
    const u32 other = put(with_fix(addu(A2, ZERO, A3)));
    EXPECT_EQ(verdict(other + 4 * 14).kind, 0) << "not the five words: the scan ends at the SLL";
}

// The constant's ORI lies before a J whose delay slot clobbers t0; the code
// after it is reached from the branch at index 2.
std::vector<u32> behind_jump(u32 branch2, u32 branch3) {
    return {
        lui(T0, 0x6666),             // 0
        ori(T0, T0, 0x6667),         // 1
        branch2,                     // 2
        branch3,                     // 3
        j(0x80001000),               // 4
        lui(T0, 0x1234),             // 5: delay slot
        lui(T1, 0x1F80),             // 6: branch target
        lh(T2, 0x176, T1),           // 7
        NOP,                         // 8
        mult(T2, T0),                // 9
        mfhi(T3),                    // 10
        sra(T4, T3, 5),              // 11
        addiu(A0, T4, 16),           // 12
        addiu(A1, T4, 48),           // 13
        jr(RA),
        NOP,
    };
}

TEST_F(WsBackdropPattern, WalkFollowsTheOneBranchPastAJump) {
    struct Case {
        const char* what;
        u32 branch2, branch3;
        u8 want;
    } cases[] = {
        {"one branch to the target", beq(ZERO, ZERO, 3), NOP, 1},
        {"REGIMM branch", bgez(ZERO, 3), NOP, 1},
        {"no branch to the target", beq(ZERO, ZERO, 4), NOP, 0},
        {"two branches to the target", beq(ZERO, ZERO, 3), bne(T5, ZERO, 2), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(verdict(put(behind_jump(c.branch2, c.branch3)) + 48).kind, c.want) << c.what;
    // Without the J the delay slot's LUI is the constant: no pattern.
    std::vector<u32> w = behind_jump(NOP, NOP);
    w[4] = NOP;
    EXPECT_EQ(verdict(put(w) + 48).kind, 0);
}

TEST_F(WsBackdropPattern, VerdictFollowsTheWordAtThePc) {
    const u32 at = put(backdrop(16, 48));
    EXPECT_EQ(verdict(at + 32).kind, 1);
    const u32 generation = mem_code_map_generation();
    place(at + 32, {addiu(A0, T4, 48)});   // equal immediates now
    ASSERT_EQ(mem_code_map_generation(), generation);
    EXPECT_EQ(verdict(at + 32).kind, 0) << "re-analysed for the new word";
    // A change elsewhere in the window leaves the cached verdict.
    EXPECT_EQ(verdict(at + 36).kind, 0);
    place(at + 36, {addiu(A1, T4, 80)});
    EXPECT_EQ(verdict(at + 36).kind, 2) << "its own word changed: the upper edge of 48 and 80";
    EXPECT_EQ(verdict(at + 32).kind, 0) << "word unchanged: the cached verdict";
}

// Auto backdrop in interpreted code: the sites keep their plain values and
// skip the precision hook.
u32 g_alu_notes = 0;

TEST_F(WsBackdropPattern, InterpreterKeepsPlainValuesWithoutPrecisionNotes) {
    const u32 at = put(backdrop(16, 48));
    const u32 plain_at = put({addiu(A0, T4, 16), NOP});
    const PrecisionHooks saved = cpu_precision;
    const u32 saved_active = pgxp_hooks_active;
    PrecisionHooks spy = saved;
    spy.on_alu = [](CpuContext*, u32, u32, u32, u32) { ++g_alu_notes; };
    cpu_install_precision_hooks(&spy);
    pgxp_hooks_active = 1;
    ws_set_auto_screen(false, true);
    widen(16, 9, 2);
    ASSERT_TRUE(ws_is_auto_backdrop_active());

    ctx.gpr[T4] = 7;
    g_alu_notes = 0;
    step(at + 32);
    step(at + 36);
    EXPECT_EQ(ctx.gpr[A0], 23u);
    EXPECT_EQ(ctx.gpr[A1], 55u);
    EXPECT_EQ(g_alu_notes, 0u) << "backdrop sites call no precision hook";
    step(plain_at);
    EXPECT_EQ(g_alu_notes, 1u) << "other code does";
    widen(16, 9, 1);   // not a native-wide frame
    step(at + 32);
    EXPECT_EQ(g_alu_notes, 2u);

    ws_set_auto_screen(false, false);
    pgxp_hooks_active = saved_active;
    cpu_install_precision_hooks(&saved);
}

}  // namespace
