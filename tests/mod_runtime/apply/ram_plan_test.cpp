// The RAM plan at the game's entry point and after save-state loads: all
// writes or none, sparse fields, the restore check that accepts bytes
// saved before or after the patch, and the segment aliases of the entry.
#include "tests/mod_runtime/apply/plan_fixture.h"

#include "mod_runtime/apply/ram_plan.h"
#include "mod_runtime/modrt_restore.h"

using namespace plan_test;

namespace {

constexpr u32 A = 0x80020000;
constexpr u32 B = 0x80020100;

struct Output {
    std::string out, err;
};

template <class F>
Output capture(F f) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    f();
    Output o;
    o.out = testing::internal::GetCapturedStdout();
    o.err = testing::internal::GetCapturedStderr();
    return o;
}

const std::string k_applied = "corvane: applied mod plan " + k_plan_id + "\n";
const std::string k_reapplied = "corvane: reapplied mod plan " + k_plan_id + " after savestate restore\n";

class RamPlan : public PlanState {};

TEST_F(RamPlan, EntryPointAppliesAllWritesOrNone) {
    struct Case {
        const char* name;
        std::vector<u8> b_in_ram;  // what RAM holds under the second write's guard
        bool applied;
        std::string err;
    } cases[] = {
        {"all guards match", {5, 6}, true, ""},
        {"last guard fails", {5, 9},
         false,
         "corvane: mod plan " + k_plan_id + " rejected at 0x80020101 (expected-byte guard failed; booting unmodified)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        poke(A, {1, 2, 3});
        poke(B, c.b_in_ram);
        commit({ram_write(A, {1, 2, 3}, {7, 7, 7}), ram_write(B, {5, 6}, {8, 8})});
        const Output o = capture([] { modrt_ram_plan_on_entry(k_entry); });
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(o.out, c.applied ? k_applied : "");
        EXPECT_EQ(peek(A, 3), (c.applied ? std::vector<u8>{7, 7, 7} : std::vector<u8>{1, 2, 3}));
        EXPECT_EQ(peek(B, 2), (c.applied ? std::vector<u8>{8, 8} : c.b_in_ram));
        EXPECT_EQ(modrt_state().ram_plan_status, c.applied ? RamPlanStatus::applied : RamPlanStatus::rejected);
        // Once decided, entering again checks and writes nothing.
        poke(A, {1, 2, 3});
        EXPECT_EQ(capture([] { modrt_ram_plan_on_entry(k_entry); }).out, "");
        EXPECT_EQ(peek(A, 3), (std::vector<u8>{1, 2, 3}));
    }
}

TEST_F(RamPlan, OtherAddressesAndAliasesOfTheEntry) {
    struct Case {
        u32 pc;
        bool triggers;
    } cases[] = {{0x80010000, true}, {0xA0010000, true}, {0x00010000, true}, {0x80010004, false}, {0x80020000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pc);
        poke(A, {1});
        commit({ram_write(A, {1}, {2})});
        capture([&] { modrt_ram_plan_on_entry(c.pc); });
        EXPECT_EQ(peek(A, 1)[0], c.triggers ? 2 : 1);
    }
    // Nothing happens before mods started.
    poke(A, {1});
    commit({ram_write(A, {1}, {2})});
    modrt_state().mods_available = false;
    modrt_ram_plan_on_entry(k_entry);
    EXPECT_EQ(peek(A, 1)[0], 1);
}

TEST_F(RamPlan, PlansWithoutRamWrites) {
    // Disc writes only: applied with the line; a restore writes and says nothing.
    commit({disc_write(PLAN_TARGET_DISC_USER, 100, {1}, {2})});
    EXPECT_EQ(capture([] { modrt_ram_plan_on_entry(k_entry); }).out, k_applied);
    EXPECT_EQ(modrt_state().ram_plan_status, RamPlanStatus::applied);
    const Output restore = capture([] { modrt_reapply_ram_plan(); });
    EXPECT_EQ(restore.out + restore.err, "");

    // No writes at all: applied silently.
    commit({});
    const Output o = capture([] { modrt_ram_plan_on_entry(k_entry); });
    EXPECT_EQ(o.out + o.err, "");
    EXPECT_EQ(modrt_state().ram_plan_status, RamPlanStatus::applied);
}

TEST_F(RamPlan, SparseFieldWritesOnlyItsBytes) {
    const std::vector<u8> guard = {10, 11, 12, 13, 14, 15, 16, 17};
    auto sparse = [&] {
        PlanWrite w = ram_write(A, guard, {});
        w.fields.push_back(PlanWriteField{4, {0xEE, 0xFF}});
        return w;
    };
    poke(A, guard);
    commit({sparse()});
    EXPECT_EQ(capture([] { modrt_ram_plan_on_entry(k_entry); }).out, k_applied);
    EXPECT_EQ(peek(A, 8), (std::vector<u8>{10, 11, 12, 13, 0xEE, 0xFF, 16, 17}));

    // A restore while pending: bytes outside the field must still match.
    struct Case {
        std::vector<u8> restored;
        bool passes;
    } cases[] = {
        {{10, 11, 12, 13, 14, 15, 16, 17}, true},
        {{10, 11, 12, 13, 0xEE, 0xFF, 16, 17}, true},
        {{10, 11, 12, 13, 0xEE, 15, 16, 17}, true},
        {{10, 11, 12, 0xEE, 0xEE, 0xFF, 16, 17}, false},
        {{10, 11, 12, 13, 0xEE, 0xFF, 16, 0}, false},
    };
    for (const Case& c : cases) {
        poke(A, c.restored);
        commit({sparse()});
        const Output o = capture([] { modrt_reapply_ram_plan(); });
        EXPECT_EQ(o.out, c.passes ? k_reapplied : "");
        EXPECT_EQ(!o.err.empty(), !c.passes) << o.err;
        EXPECT_EQ(modrt_state().ram_plan_status, c.passes ? RamPlanStatus::applied : RamPlanStatus::pending);
        EXPECT_EQ(peek(A, 8), (c.passes ? std::vector<u8>{10, 11, 12, 13, 0xEE, 0xFF, 16, 17} : c.restored));
    }
}

TEST_F(RamPlan, RestoreDependsOnTheStatus) {
    // A state saved after the patch, loaded before the entry was reached:
    // the planned bytes pass, the entry later does nothing.
    poke(A, {7, 7, 7});
    commit({ram_write(A, {1, 2, 3}, {7, 7, 7})});
    EXPECT_EQ(capture([] { modrt_reapply_ram_plan(); }).out, k_reapplied);
    EXPECT_EQ(modrt_state().ram_plan_status, RamPlanStatus::applied);
    poke(A, {1, 2, 3});
    capture([] { modrt_ram_plan_on_entry(k_entry); });
    EXPECT_EQ(peek(A, 3), (std::vector<u8>{1, 2, 3}));

    // Applied: every restore writes the patch again without checking.
    poke(A, {9, 9, 9});
    EXPECT_EQ(capture([] { modrt_reapply_ram_plan(); }).out, k_reapplied);
    EXPECT_EQ(peek(A, 3), (std::vector<u8>{7, 7, 7}));

    // A pending check that fails names the byte and keeps the status.
    poke(A, {1, 9, 3});
    commit({ram_write(A, {1, 2, 3}, {7, 7, 7})});
    const Output failed = capture([] { modrt_reapply_ram_plan(); });
    EXPECT_EQ(failed.err, "corvane: mod plan " + k_plan_id +
                              " rejected after savestate restore at 0x80020001 (expected-byte guard failed)\n");
    EXPECT_EQ(modrt_state().ram_plan_status, RamPlanStatus::pending);

    // Rejected at the entry: a restore leaves RAM as restored, silently.
    poke(A, {1, 9, 3});
    commit({ram_write(A, {1, 2, 3}, {7, 7, 7})});
    capture([] { modrt_ram_plan_on_entry(k_entry); });
    ASSERT_EQ(modrt_state().ram_plan_status, RamPlanStatus::rejected);
    poke(A, {1, 2, 3});
    const Output after = capture([] { modrt_reapply_ram_plan(); });
    EXPECT_EQ(after.out + after.err, "");
    EXPECT_EQ(peek(A, 3), (std::vector<u8>{1, 2, 3}));

    // A plan held to the player's own view is not rewritten.
    poke(A, {1, 2, 3});
    commit({ram_write(A, {1, 2, 3}, {7, 7, 7})});
    modrt_state().own_view_only = true;
    modrt_reapply_ram_plan();
    EXPECT_EQ(peek(A, 3), (std::vector<u8>{1, 2, 3}));
}

}  // namespace
