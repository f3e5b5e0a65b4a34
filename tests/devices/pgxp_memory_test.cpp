// Precision tracking through memory: which guest word owns which cell,
// whole-word and partial loads and stores, invalidation by host and DMA
// writes, generations and their wrap, and tracking switched off.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/bus/memory.h"
#include "devices/pgxp_shadow.h"
#include "tests/devices/pgxp_rig.h"

using namespace pgxp_test;

namespace {

// The screen word the tables move around: (-16, 224) projected at
// (-15.75, 224.5) with depth 300.
constexpr u32 V = 0x00E0FFF0;
constexpr i32 XV = fx(-15.75), YV = fx(224.5);
constexpr Want VERTEX{true, XV, YV, 300, PGXP_X_VALID | PGXP_Y_VALID | PGXP_Z_VALID, V};
constexpr u32 PLAIN = 0x12345678;      // t1: a value without a shadow
constexpr u32 MIRROR = 0xA0301000;     // DATA through KSEG1 and the second RAM mirror

class PgxpMemory : public ::testing::Test {
protected:
    Rig rig;
    void SetUp() override { seed(); }
    void TearDown() override { pgxp_set_enabled(false); }
    void seed() {
        rig.reset();
        rig.ctx.gpr[S1] = MIRROR;
        rig.ctx.gpr[T1] = PLAIN;
        rig.vertex(T0, XV, YV, 300, V);
    }
};

struct Where {
    bool memory;
    u32 n;   // register or guest address
};
constexpr Where reg(u32 r) { return Where{false, r}; }
constexpr Where mem(u32 a) { return Where{true, a}; }

const PgxpCell* cell_of(Where w) { return w.memory ? pgxp_memory_cell(w.n) : pgxp_register_cell(w.n); }

TEST_F(PgxpMemory, LoadsAndStoresCarryCells) {
    struct Case {
        const char* what;
        std::vector<u32> code;
        Where where;
        Want want;
    };
    const Case cases[] = {
        {"SW copies the register's cell", {sw(T0, 0, A0)}, mem(DATA), VERTEX},
        {"SW, then LW through a RAM mirror", {sw(T0, 0, A0), lw(T2, 0, S1)}, reg(T2), VERTEX},
        {"LW after a byte store changed the low half",
         {sw(T0, 0, A0), sb(T1, 0, A0), lw(T2, 0, A0)}, reg(T2), {true, XV, YV, 0, PGXP_Y_VALID, 0x00E0FF78}},
        {"a byte store into the high half keeps x",
         {sw(T0, 0, A0), sb(T1, 2, A0), lw(T2, 0, A0)}, reg(T2), {true, XV, YV, 0, PGXP_X_VALID, 0x0078FFF0}},
        {"a byte store into a stale word leaves it stale", {sb(T1, 0, A0)}, mem(DATA), STALE},
        {"LWL at address & 3 = 3 loads the whole word", {sw(T0, 0, A0), lwl(T2, 3, A0)}, reg(T2), VERTEX},
        {"LWL at address & 3 = 1 merges", {sw(T0, 0, A0), lwl(T2, 1, A0)}, reg(T2), reset_to(0xFFF00000)},
        {"LWR at address & 3 = 0 loads the whole word", {sw(T0, 0, A0), lwr(T2, 0, A0)}, reg(T2), VERTEX},
        {"LWR at address & 3 = 2 merges", {sw(T0, 0, A0), lwr(T2, 2, A0)}, reg(T2), reset_to(0x000000E0)},
        {"SWL at address & 3 = 3 stores the whole word", {swl(T0, 3, A0)}, mem(DATA), VERTEX},
        {"SWL at address & 3 = 0 leaves the word stale", {sw(T0, 0, A0), swl(T1, 0, A0)}, mem(DATA), STALE},
        {"SWR at address & 3 = 0 stores the whole word", {swr(T0, 0, A0)}, mem(DATA), VERTEX},
        {"SWR at address & 3 = 1 leaves the word stale", {sw(T0, 0, A0), swr(T1, 1, A0)}, mem(DATA), STALE},
        {"LH of the low half takes its x",
         {sw(T0, 0, A0), lh(T2, 0, A0)}, reg(T2), {true, XV, (i32)0xFFFF0000, 0, 3, 0xFFFFFFF0}},
        {"LHU of the high half takes y as x", {sw(T0, 0, A0), lhu(T2, 2, A0)}, reg(T2), {true, YV, 0, 0, 3, 0xE0}},
        {"LH of a half a byte store changed keeps only y",
         {sw(T0, 0, A0), sb(T1, 0, A0), lh(T2, 0, A0)}, reg(T2), {true, 0, (i32)0xFFFF0000, 0, 2, 0xFFFFFF78}},
        {"LH of a stale word keeps only y", {lh(T2, 2, A0)}, reg(T2), {true, 0, 0, 0, 2, 0}},
        {"a byte load resets", {sw(T0, 0, A0), lb(T2, 0, A0)}, reg(T2), reset_to(0xFFFFFFF0)},
        {"SH of a screen x into the high half",
         {sw(T0, 0, A0), sh(T0, 2, A0)}, mem(DATA), {true, XV, XV, 0, 3, 0xFFF0FFF0}},
        {"SH of a plain value clears the low half's coordinate",
         {sw(T0, 0, A0), sh(T1, 0, A0)}, mem(DATA), {true, XV, YV, 0, PGXP_Y_VALID, 0x00E05678}},
        {"SH into a stale word starts from the halfword", {sh(T0, 2, A0)}, mem(DATA), {true, 0, XV, 0, 2, 0xFFF00000}},
        {"scratchpad words have cells", {sw(T0, 0x10, A1), lw(T2, 0x10, A1)}, reg(T2), VERTEX},
        {"a load into r0 records nothing", {sw(T0, 0, A0), lw(R0, 0, A0)}, reg(R0), STALE},
    };
    for (const Case& c : cases) {
        seed();
        std::memset(ram + (DATA & 0x1FFFFF), 0, 8);
        for (u32 w : c.code) rig.exec({w});
        expect_cell(cell_of(c.where), c.want, c.what);
    }
}

// A process that never switches tracking on has no memory shadow (only the
// scratchpad's cells); the first switch-on allocates it. Checked in a fresh
// process, since other tests of this one have switched it on.
TEST(PgxpMemoryShadow, AllocatedOnlyOnTheFirstSwitchOn) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const bool before = pgxp_memory_cell(0x80000000) == nullptr && pgxp_memory_cell(0x1F800000) != nullptr;
            pgxp_set_enabled(true);
            const bool after = pgxp_memory_cell(0x80000000) != nullptr && pgxp_is_active();
            pgxp_set_enabled(false);
            std::exit(before && after && pgxp_memory_cell(0x80000000) != nullptr ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(PgxpMemory, CellMapCoversRamMirrorsArenasAndScratchpad) {
    const PgxpCell* base = pgxp_memory_cell(0x80000000);
    ASSERT_NE(base, nullptr);
    struct Case {
        u32 address;
        long index;   // cell index from RAM's first word; -1: no cell in the memory shadow
    };
    const Case shadowed[] = {
        {0x80000010, 4},         {0x00000010, 4},        {0xA0000013, 4},   // segments, any byte of the word
        {0x80200010, 4},         {0x80600010, 4},                           // 2 MiB mirrors below 8 MiB
        {0x801FFFFC, 0x7FFFF},   {0x80800000, 0x200000}, {0x80FFFFFC, 0x3FFFFF},   // the 8 MiB arena
        {0x9F000000, 0x400000},  {0x1F0FFFFC, 0x43FFFF},                           // the 1 MiB arena
    };
    for (const Case& c : shadowed)
        EXPECT_EQ(pgxp_memory_cell(c.address) - base, c.index) << std::hex << c.address;

    // The scratchpad's 256 cells are apart from the memory shadow.
    const PgxpCell* pad = pgxp_memory_cell(0x1F800000);
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(pgxp_memory_cell(0x9F8003FC) - pad, 255);
    EXPECT_TRUE(pad < base || pad >= base + PGXP_MEMORY_CELLS);

    for (u32 none : {0x1F801810u, 0x1F800400u, 0x1F100000u, 0xBFC00000u, 0xFFFE0130u, 0x01000000u})
        EXPECT_EQ(pgxp_memory_cell(none), nullptr) << std::hex << none;

    // In the 8 MiB mode the mirror is RAM of its own.
    const u32 saved = ram_mask;
    ram_mask = 0x7FFFFF;
    EXPECT_EQ(pgxp_memory_cell(0x80200010) - base, 0x80004);
    ram_mask = saved;
}

TEST_F(PgxpMemory, HostAndDmaWritesMakeWordsStale) {
    rig.exec({sw(T0, 0, A0)});
    rig.exec({sw(T0, 0x20, A1)});
    rig.m.poke(DATA, {V});          // the same value, written by the host
    mem_host_write32(SCRATCH + 0x20, V);
    expect_cell(pgxp_memory_cell(DATA), STALE, "host write into RAM");
    expect_cell(pgxp_memory_cell(SCRATCH + 0x20), STALE, "host write into the scratchpad");
    rig.exec({sw(T0, 4, A0)});
    pgxp_invalidate_word(DATA + 6);   // any byte of the word
    expect_cell(pgxp_memory_cell(DATA + 4), STALE, "invalidated word");
}

TEST_F(PgxpMemory, NewGenerationAtTheLastOneClearsEveryShadow) {
    pgxp.generation = 0xFFFFFFFE;
    rig.vertex(T0, XV, YV, 300, V);
    rig.exec({sw(T0, 0, A0)});
    pgxp_new_generation();   // 0xFFFFFFFF: the cells above are stale but still there
    EXPECT_EQ(pgxp_generation(), 0xFFFFFFFFu);
    EXPECT_EQ(pgxp_memory_cell(DATA)->generation, 0xFFFFFFFEu);
    rig.vertex(T2, XV, YV, 300, V);
    rig.exec({sw(T2, 0x10, A1), mtc2(T2, GTE_VXY0)});

    pgxp_new_generation();
    EXPECT_EQ(pgxp_generation(), 1u);
    const PgxpCell zero{};
    const PgxpCell* cells[] = {pgxp_memory_cell(DATA), pgxp_memory_cell(SCRATCH + 0x10), pgxp_register_cell(T0),
                               pgxp_register_cell(T2), pgxp_gte_data_cell(GTE_VXY0), pgxp_gte_data_cell(GTE_SXY2)};
    for (const PgxpCell* c : cells) EXPECT_EQ(std::memcmp(c, &zero, sizeof zero), 0) << describe(c);
}

// Everything the hooks may write, for a before/after comparison.
struct Shadows {
    PgxpTracker t;
    std::vector<PgxpCell> words;   // DATA..DATA+15 and the first scratchpad words
    Shadows() : t(pgxp) {
        for (u32 a = DATA; a < DATA + 16; a += 4) words.push_back(*pgxp_memory_cell(a));
        for (u32 a = SCRATCH; a < SCRATCH + 16; a += 4) words.push_back(*pgxp_memory_cell(a));
    }
    bool operator==(const Shadows& o) const {
        const auto same = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
        return t.generation == o.t.generation && t.suspend == o.t.suspend && t.enabled == o.t.enabled &&
               t.deferred_bump == o.t.deferred_bump && t.native_run == o.t.native_run &&
               t.cpu_mode == o.t.cpu_mode && t.native_wide == o.t.native_wide && t.memory == o.t.memory &&
               same(t.gpr, o.t.gpr) && same(t.gte_data, o.t.gte_data) && same(t.gte_ctrl, o.t.gte_ctrl) &&
               same(t.scratchpad, o.t.scratchpad) && same(t.gpr_d, o.t.gpr_d) && same(t.data_d, o.t.data_d) &&
               same(t.ctrl_d, o.t.ctrl_d) &&
               std::memcmp(words.data(), o.words.data(), words.size() * sizeof(PgxpCell)) == 0;
    }
};

// Every hook called with tracking off, directly and through the
// interpreter, leaves every shadow as it was.
TEST_F(PgxpMemory, DisabledTrackingTouchesNothing) {
    rig.exec({sw(T0, 0, A0), sw(T0, 0, A1)});
    pgxp_set_cpu_mode(true);
    pgxp_set_enabled(false);
    EXPECT_FALSE(pgxp_is_active());
    const Shadows before;

    CpuContext* ctx = &rig.ctx;
    pgxp_on_load(ctx, lw(T2, 0, A0), DATA, V);
    pgxp_on_store(ctx, sw(T1, 0, A0), DATA, PLAIN);
    pgxp_on_store(ctx, sw(T1, 0, A1), SCRATCH, PLAIN);
    pgxp_on_alu(ctx, addu(T2, T0, T1), V + PLAIN, V, PLAIN);
    pgxp_on_alu(ctx, mtlo(T0), V, V, 0);
    pgxp_on_muldiv(ctx, mult(T0, T1), 1, 2, V, PLAIN);
    pgxp_on_cop2_move(ctx, mtc2(T1, GTE_SXYP), PLAIN, 0);
    pgxp_on_cop2_move(ctx, swc2(GTE_SXY2, 0, A0), PLAIN, DATA);
    pgxp_store_sxy(DATA, GTE_SXY2);
    pgxp_invalidate_word(DATA);
    pgxp_on_sxy_write(GTE_SXYP, PLAIN);
    pgxp_note_gte_command(0x01);
    pgxp_record_sxy(1, 2, 3, PLAIN);
    GteMvmva mv{};
    pgxp_precise_mvmva(&mv);
    rig.exec({lw(T2, 0, A0), sw(T1, 0, A0), addu(T3, T0, T0), lui(T4, 0x40), mult(T0, T0), mtc2(T0, GTE_SXYP),
              swc2(GTE_SXY2, 4, A0), lwc2(GTE_SXY0, 0, A0), mfc2(T5, GTE_SXY1), sw(T0, 8, A1)});
    rig.m.poke(DATA + 12, {1});

    EXPECT_TRUE(before == Shadows()) << "a shadow or switch changed with tracking off";
}

}  // namespace
