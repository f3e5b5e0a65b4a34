// Geometry correction: the geometry table (its edges, conflicts and
// generations), the consistency test with its tolerance, and the GPU's
// vertex lookups from the memory shadow and from the table.
#include <cmath>
#include <vector>

#include "devices/gte_enhance.h"
#include "tests/devices/pgxp_rig.h"

using namespace pgxp_test;

namespace {

constexpr u32 UNKNOWN = 0xFFFFFFFFu;
constexpr u16 XY = PGXP_X_VALID | PGXP_Y_VALID;

constexpr u32 word_of(s32 x, s32 y) { return (u32)(u16)x | (u32)(u16)y << 16; }

// A perspective transform's vertex as the table sees it.
void note(s32 sx, s32 sy, i32 x, i32 y) {
    GteProjection p{};
    p.sx = sx, p.sy = sy, p.x = x, p.y = y;
    p.sxy = word_of(sx, sy);
    gte_note_projection(&p);
}

bool table_has(s32 sx, s32 sy, i32* x = nullptr, i32* y = nullptr) {
    i32 tx = 0, ty = 0;
    const bool hit = pgxp_geometry_table_lookup(word_of(sx, sy), &tx, &ty);
    if (x) *x = tx;
    if (y) *y = ty;
    return hit;
}

class PgxpGeometry : public ::testing::Test {
protected:
    Rig rig;
    void SetUp() override {
        rig.reset();
        pgxp_set_table_writes(true);
        pgxp_set_tolerance(-1.0f);
        pgxp_set_geometry_correction(true);
        ASSERT_TRUE(pgxp_geometry_correction_enabled());
    }
    void TearDown() override {
        pgxp_set_geometry_correction(false);
        pgxp_set_table_writes(true);
        pgxp_set_tolerance(0.5f);
        pgxp_set_precise_projection(false);
        pgxp_set_enabled(false);
    }
    // The word at DATA + offset, tracked with the precise position (x, y, z).
    void tracked_word(u32 offset, i32 x, i32 y, u16 z, u32 value) {
        rig.vertex(T0, x, y, z, value);
        rig.exec({sw(T0, (i32)offset, A0)});
    }
};

// The saturation edges say nothing about a vertex: never written.
TEST_F(PgxpGeometry, TableEdgesAreNeverWritten) {
    struct Case {
        s32 sx, sy;
        bool written;
    };
    const Case cases[] = {{1022, 0, true},   {1023, 0, false},   {-1024, 0, false}, {-1023, 0, true},
                          {0, 1022, true},   {0, 1023, false},   {0, -1024, false}, {-1023, -1023, true}};
    for (const Case& c : cases) {
        const i32 x = c.sx * 65536 + 0x4000, y = c.sy * 65536 + 0x8000;
        note(c.sx, c.sy, x, y);
        i32 gx, gy;
        EXPECT_EQ(table_has(c.sx, c.sy, &gx, &gy), c.written) << c.sx << ", " << c.sy;
        if (c.written) EXPECT_TRUE(gx == x && gy == y) << c.sx << ", " << c.sy;
    }
    // Nothing is written while geometry correction or table writes are off.
    pgxp_set_table_writes(false);
    note(5, 5, 5 * 65536, 5 * 65536);
    pgxp_set_table_writes(true);
    EXPECT_FALSE(table_has(5, 5));
    pgxp_set_geometry_correction(false);
    note(5, 5, 5 * 65536, 5 * 65536);
    EXPECT_FALSE(table_has(5, 5)) << "no lookups with geometry correction off";
    pgxp_set_geometry_correction(true);
    EXPECT_FALSE(table_has(5, 5));
}

TEST_F(PgxpGeometry, ConflictsLastUntilTheNextGeneration) {
    note(100, 50, 100 * 65536 + 0x2000, 50 * 65536);
    note(100, 50, 100 * 65536 + 0x2000, 50 * 65536);   // the same position again
    EXPECT_TRUE(table_has(100, 50));
    note(100, 50, 100 * 65536 + 0x6000, 50 * 65536);   // another X on the same pixel
    EXPECT_FALSE(table_has(100, 50));
    note(100, 50, 100 * 65536 + 0x2000, 50 * 65536);
    EXPECT_FALSE(table_has(100, 50)) << "still conflicted";
    note(101, 50, 101 * 65536, 50 * 65536);
    note(101, 50, 101 * 65536, 50 * 65536 + 1);        // another Y
    EXPECT_FALSE(table_has(101, 50));

    const u32 generation = pgxp_geometry_generation();
    pgxp_new_geometry_generation();
    EXPECT_EQ(pgxp_geometry_generation(), generation + 1);
    EXPECT_FALSE(table_has(100, 50)) << "stale after a new generation";
    note(100, 50, 100 * 65536 + 0x6000, 50 * 65536);
    i32 x = 0;
    EXPECT_TRUE(table_has(100, 50, &x));
    EXPECT_EQ(x, 100 * 65536 + 0x6000);
    // A switch of geometry correction starts a generation too.
    pgxp_set_geometry_correction(true);
    EXPECT_FALSE(table_has(100, 50));
}

// A precise coordinate against the integer the GPU uses.
TEST_F(PgxpGeometry, ConsistencyTestAndTolerance) {
    struct Case {
        const char* what;
        i32 precise;      // x; y is always exactly on its integer
        s32 integer;
        u16 flags;
        bool precise_projection;
        float tolerance;
        i32 want;
    };
    const i32 P = 65536;
    const Case cases[] = {
        {"on the integer", 10 * P + 0x8000, 10, 0, false, -1, 0},
        {"a pixel off, exact match", 11 * P, 10, 0, false, -1, 1},
        {"a pixel off, loose match", 11 * P, 10, 0, true, -1, 0},
        {"loose: +5 pixels less 1/65536", 15 * P - 1, 10, 0, true, -1, 0},
        {"loose: +5 pixels", 15 * P, 10, 0, true, -1, 1},
        {"loose: -4 pixels plus 1/65536", 6 * P + 1, 10, 0, true, -1, 0},
        {"loose: -4 pixels", 6 * P, 10, 0, true, -1, 1},
        {"loose at the saturation edge", 1024 * P, 1023, 0, true, -1, 1},
        {"loose at the other edge", -1025 * P, -1024, 0, true, -1, 1},
        {"0.6 left, tolerance 0.5", 10 * P - fx(0.6), 10, 0, true, 0.5f, 2},
        {"0.4 left, tolerance 0.5", 10 * P - fx(0.4), 10, 0, true, 0.5f, 0},
        {"NaN tolerance: no limit", 10 * P - fx(0.6), 10, 0, true, NAN, 0},
        {"fractional -1 + 1/65536", 9 * P + 1, 10, PGXP_X_FRACTIONAL, false, -1, 0},
        {"fractional -1", 9 * P, 10, PGXP_X_FRACTIONAL, false, -1, 1},
        {"fractional +2 - 1/65536", 12 * P - 1, 10, PGXP_X_FRACTIONAL, false, -1, 0},
        {"fractional +2", 12 * P, 10, PGXP_X_FRACTIONAL, false, -1, 1},
        {"fractional inside the cell", 10 * P + fx(0.9), 10, PGXP_X_FRACTIONAL, false, 0.5f, 0},
        {"fractional 0.4 right of the cell", 11 * P + fx(0.4), 10, PGXP_X_FRACTIONAL, false, 0.5f, 0},
        {"fractional 0.6 right of the cell", 11 * P + fx(0.6), 10, PGXP_X_FRACTIONAL, false, 0.5f, 2},
        {"fractional 0.6 left of the cell", 10 * P - fx(0.6), 10, PGXP_X_FRACTIONAL, false, 0.5f, 2},
    };
    for (const Case& c : cases) {
        pgxp_set_precise_projection(c.precise_projection);
        pgxp_set_tolerance(c.tolerance);
        const u32 word = word_of(c.integer, 7);
        EXPECT_EQ(pgxp_check_precise_xy(c.precise, 7 * P, c.integer, 7, word, c.flags), c.want) << c.what;
        // The same rule holds for y.
        const u16 yflags = (c.flags & PGXP_X_FRACTIONAL) ? PGXP_Y_FRACTIONAL : 0;
        EXPECT_EQ(pgxp_check_precise_xy(7 * P, c.precise, 7, c.integer, word_of(7, c.integer), yflags), c.want)
            << c.what << " (y)";
    }
    // A half whose bits 11 and 12 do not repeat the integer's sign is not a
    // proper screen value: only an exact match counts.
    pgxp_set_precise_projection(true);
    pgxp_set_tolerance(-1);
    EXPECT_EQ(pgxp_check_precise_xy(11 * P, 0, 10, 0, 0x0000080A, 0), 1);
    EXPECT_EQ(pgxp_check_precise_xy(10 * P, 0, 10, 0, 0x0000080A, 0), 0);
}

TEST_F(PgxpGeometry, VertexFromTheMemoryShadowOrTheTable) {
    const u32 word = word_of(40, 30);
    tracked_word(0, fx(40.25), fx(30.5), 300, word);
    note(40, 30, fx(40.75), fx(30.125));   // the table knows another position

    i32 x, y;
    s16 z;
    EXPECT_EQ(pgxp_get_vertex(DATA, word, 40, 30, &x, &y, &z), 2);
    EXPECT_TRUE(x == fx(40.25) && y == fx(30.5) && z == 300);
    EXPECT_TRUE(pgxp_has_vertex(DATA, word, 40, 30));
    // An unknown source address asks the table only.
    EXPECT_EQ(pgxp_get_vertex(UNKNOWN, word, 40, 30, &x, &y, &z), 1);
    EXPECT_TRUE(x == fx(40.75) && y == fx(30.125) && z == 0);
    // A word the cell no longer describes, or a word without a cell.
    EXPECT_EQ(pgxp_get_vertex(DATA, word_of(40, 31), 40, 31, &x, &y, &z), 0);
    EXPECT_TRUE(x == 40 * 65536 && y == 31 * 65536 && z == 0) << "the integer vertex when nothing is found";
    EXPECT_EQ(pgxp_get_vertex(DATA + 4, word, 40, 30, &x, &y, &z), 1) << "an untracked word: the table";
    // Without table writes there is no fallback.
    pgxp_set_table_writes(false);
    EXPECT_EQ(pgxp_get_vertex(UNKNOWN, word, 40, 30, &x, &y, &z), 0);
    EXPECT_EQ(pgxp_get_vertex(DATA, word, 40, 30, &x, &y, &z), 2);
    pgxp_set_table_writes(true);
    // With tracking off the memory shadow is not asked.
    pgxp_set_enabled(false);
    EXPECT_EQ(pgxp_get_vertex(DATA, word, 40, 30, &x, &y, &z), 1);
    pgxp_set_enabled(true);

    // A found position that fails the test gives nothing.
    const u32 far_word = word_of(60, 30);
    note(60, 30, fx(62.0), fx(30.0));
    EXPECT_EQ(pgxp_get_vertex(UNKNOWN, far_word, 60, 30, &x, &y, &z), 0);
    EXPECT_FALSE(pgxp_has_vertex(UNKNOWN, far_word, 60, 30));
    EXPECT_EQ(x, 60 * 65536);
    PgxpLookupCounters n;
    pgxp_get_lookup_counters(&n);
    EXPECT_EQ(n.memory_hits, 2u);
    EXPECT_EQ(n.table_hits, 3u);
    EXPECT_EQ(n.misses, 2u);
    EXPECT_EQ(n.refused, 1u);
}

// The GPU takes the low 11 bits of each half: a word whose upper bits
// differ moves its precise position onto the GPU's integer.
TEST_F(PgxpGeometry, VertexMovedOntoTheGpuInteger) {
    const u32 word = 0xF00A0810;   // halves 0x0810 and 0xF00A: the GPU reads (16, 10)
    tracked_word(8, fx(2064.5), fx(-4085.75), 0, word);
    i32 x, y;
    s16 z;
    ASSERT_EQ(pgxp_get_vertex(DATA + 8, word, 16, 10, &x, &y, &z), 2);
    EXPECT_EQ(x, fx(16.5));
    EXPECT_EQ(y, fx(10.25));
    EXPECT_EQ(z, 0) << "no valid depth in the cell";
}

TEST_F(PgxpGeometry, ScreenVertexForPerspectiveWeights) {
    tracked_word(0, fx(40.25), fx(30.5), 300, word_of(40, 30));
    tracked_word(4, fx(41.25), fx(31.5), 0, word_of(41, 31));
    i32 x = 0, y = 0;
    u16 z = 0;
    EXPECT_TRUE(pgxp_lookup_screen_vertex(DATA & 0x1FFFFFFF, word_of(40, 30), &x, &y, &z));
    EXPECT_TRUE(x == fx(40.25) && y == fx(30.5) && z == 300);
    EXPECT_FALSE(pgxp_lookup_screen_vertex(DATA + 4, word_of(41, 31), &x, &y, &z)) << "a zero depth";
    EXPECT_EQ(x, fx(41.25));
    EXPECT_FALSE(pgxp_lookup_screen_vertex(DATA, word_of(40, 31), &x, &y, &z)) << "another word";
    note(50, 50, fx(50.5), fx(50.5));
    EXPECT_FALSE(pgxp_lookup_screen_vertex(DATA + 12, word_of(50, 50), &x, &y, &z)) << "never the table";
}

TEST_F(PgxpGeometry, TriangleRingKeepsRunningIndices) {
    PgxpTriangleLog last{};
    const u64 before = pgxp_logged_triangle(0, &last) ? last.index + 1 : 0;
    for (u32 i = 0; i < 3; ++i) {
        PgxpTriangleLog r{};
        r.index = 999;   // the ring numbers the records itself
        r.command = 0x20 + i;
        pgxp_log_triangle(&r);
    }
    ASSERT_TRUE(pgxp_logged_triangle(0, &last));
    EXPECT_EQ(last.command, 0x22u);
    EXPECT_EQ(last.index, before + 2);
    ASSERT_TRUE(pgxp_logged_triangle(2, &last));
    EXPECT_EQ(last.index, before);
    EXPECT_FALSE(pgxp_logged_triangle(65536, &last));
}

}  // namespace
