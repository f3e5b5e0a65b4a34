// Precision tracking through ALU results and multiply/divide: moves, LUI,
// the logic operations that mask and merge halves of screen words, and the
// arithmetic and doubles of CPU mode.
#include <cmath>
#include <vector>

#include "tests/devices/pgxp_rig.h"

using namespace pgxp_test;

namespace {

constexpr u32 V = 0x00E0FFF0;   // t0: (-16, 224) projected at (-15.75, 224.5), depth 300
// The precise values differ from the word's integers on purpose: a cell showing -15.75 was carried
// over, while one rebuilt from the word would show -16. One whole unit is 0x10000.
constexpr i32 XV = fx(-15.75), YV = fx(224.5);
constexpr u16 XY = PGXP_X_VALID | PGXP_Y_VALID, XYZ = XY | PGXP_Z_VALID;
// The fields are the valid flag, x, y, depth, component flags and the integer word that the cell
// belongs to.
constexpr Want VERTEX{true, XV, YV, 300, XYZ, V};

// The instructions run in order from a fresh seed, and only the cell of the named register is
// compared at the end.
struct Case {
    const char* what;
    std::vector<u32> code;
    u32 reg;   // 0-31, 32 HI, 33 LO
    Want want;
};

// Seeds registers with and without precise cells and runs tables of cases against them. Tracking
// is switched off after each test because it is global state.
class PgxpAlu : public ::testing::Test {
protected:
    Rig rig;
    void TearDown() override { pgxp_set_enabled(false); }
    void seed(bool cpu_mode) {
        rig.reset(cpu_mode);
        u32* r = rig.ctx.gpr;
        // Writing a register directly sets its word but gives it no precise cell, so these act as
        // plain integers. rig.vertex is used for the registers that need a cell.
        r[T1] = 0x12345678;   // no shadow
        r[T6] = 0x00010002;
        r[T7] = 0x00000020;
        r[T8] = 16;
        r[T9] = 0x0100FFF8;
        rig.vertex(T0, XV, YV, 300, V);
        // As t0 and t4 hold the same word, the word cannot tell which operand a result came from;
        // only the precise values and the depth can.
        rig.vertex(T4, fx(-15.5), fx(224.25), 200, V);   // the same word from another vertex
    }
    void run(const Case* cases, size_t n, bool cpu_mode) {
        for (size_t i = 0; i < n; ++i) {
            // Reseeding for each case keeps them independent, since many overwrite t2, t3 or t5 to
            // t7.
            seed(cpu_mode);
            for (u32 w : cases[i].code) rig.exec({w});
            expect_cell(pgxp_register_cell(cases[i].reg), cases[i].want, cases[i].what);
        }
    }
};

TEST_F(PgxpAlu, MovesLuiAndLogicOperations) {
    // A half stays precise while its low 11 bits keep their value, and moves by the change in the
    // integer. For the XORI with 0x0800, the low half goes from -16 to -2064, so x moves by -2048,
    // which is -0x08000000 in fixed point. Halves gathered from different words lose the depth.
    const Case cases[] = {
        {"ADDU with r0 copies", {addu(T2, T0, R0)}, T2, VERTEX},
        {"OR from r0 copies", {or_(T2, R0, T0)}, T2, VERTEX},
        {"SUBU of r0 copies", {subu(T2, T0, R0)}, T2, VERTEX},
        {"ADDIU 0 copies", {addiu(T2, T0, 0)}, T2, VERTEX},
        {"SUBU from r0 is a negation: reset", {subu(T2, R0, T0)}, T2, reset_to(0u - V)},
        {"ADDU of two registers resets without CPU mode", {addu(T2, T0, T6)}, T2, reset_to(V + 0x00010002)},
        {"SLT resets", {slt(T2, T0, T1)}, T2, reset_to(1)},
        {"a shift by 16 resets without CPU mode", {sra(T2, T0, 16)}, T2, reset_to(0xE0)},
        {"MFLO resets without CPU mode", {mtlo(T0), mflo(T2)}, T2, reset_to(V)},
        {"MTLO resets LO without CPU mode", {mtlo(T0)}, 33, reset_to(V)},
        {"LUI 0x0040", {lui(T2, 0x0040)}, T2, {true, 0, 0x00400000, 0, XY, 0x00400000}},
        {"ANDI keeps x and clears y to an exact 0", {andi(T2, T0, 0xFFFF)}, T2, {true, XV, 0, 0, XY, 0xFFF0}},
        {"AND with a LUI mask keeps y, x from the mask",
         {lui(T3, 0xFFFF), and_(T2, T0, T3)}, T2, {true, 0, YV, 0, XY, 0x00E00000}},
        {"OR merges x and y of two masked words",
         {andi(T5, T0, 0xFFFF), lui(T3, 0xFFFF), and_(T7, T0, T3), or_(T2, T5, T7)}, T2, {true, XV, YV, 0, XY, V}},
        {"XORI that keeps the low 11 bits moves x by 2048",
         {xori(T2, T0, 0x0800)}, T2, {true, XV - 0x08000000, YV, 300, XYZ, V ^ 0x800}},
        {"XORI that changes the low 11 bits drops x", {xori(T2, T0, 0x0001)}, T2, {true, 0, YV, 0, PGXP_Y_VALID, V ^ 1}},
        {"XORI that changes bit 10, the top of the 11, drops x",
         {xori(T2, T0, 0x0400)}, T2, {true, 0, YV, 0, PGXP_Y_VALID, V ^ 0x400}},
        {"XOR that changes bit 10 of the high half drops y",
         {lui(T3, 0x0400), xor_(T2, T0, T3)}, T2, {true, XV, 0, 0, PGXP_X_VALID, V ^ 0x04000000}},
        {"XOR that keeps the high half's low 11 bits moves y by 2048",
         {lui(T3, 0x0800), xor_(T2, T0, T3)}, T2, {true, XV, YV + 0x08000000, 300, XYZ, V ^ 0x08000000}},
        {"NOR changes both halves", {nor(T2, T0, R0)}, T2, reset_to(~V)},
        {"ORI into a LUI word writes x",
         {lui(T2, 0x00E0), ori(T2, T2, 0x0123)}, T2, {true, 0x01230000, 0x00E00000, 0, XY, 0x00E00123}},
        {"ORI into a word with a low half keeps what it has",
         {ori(T2, T0, 0x0000)}, T2, {true, XV, YV, 300, XYZ, V}},
        {"z comes along with both halves from one operand", {lui(T6, 0), or_(T2, T0, T6)}, T2, VERTEX},
        {"no z when both operands have one", {and_(T2, T0, T4)}, T2, {true, XV, YV, 0, XY, V}},
        {"the operand with a depth is preferred", {andi(T5, T4, 0xFFFF), and_(T2, T5, T0)}, T2,
         {true, XV, 0, 0, XY, 0xFFF0}},
        {"a stale operand carries nothing", {and_(T2, T1, T1)}, T2, reset_to(0x12345678)},
    };
    run(cases, std::size(cases), false);
}

TEST_F(PgxpAlu, CpuModeArithmetic) {
    // Sums and differences work on the two halves separately, which holds only while nothing
    // passes between them. 0xFFF0 + 2 stays inside the low half, so x gains 2 and y gains 1;
    // 0xFFF0 + 0x20 carries into the high half and the cell is reset. The SUB from t9 gives -8 +
    // 15.75 = 7.75, which is 0x7C000.
    const Case cases[] = {
        {"SRA by 16 moves y into x", {sra(T2, T0, 16)}, T2, {true, YV, 0, 0, XY, 0xE0}},
        {"SRAV by 16 as well", {srav(T2, T0, T8)}, T2, {true, YV, 0, 0, XY, 0xE0}},
        {"SRL by 16 of a word without y keeps y as an integer", {srl(T2, T1, 16)}, T2, {true, 0, 0, 0, PGXP_Y_VALID, 0x1234}},
        {"SLL by 16 moves x into y", {sll(T2, T0, 16)}, T2, {true, 0, XV, 0, XY, 0xFFF00000}},
        {"SLL by 16 without x resets", {sll(T2, T1, 16)}, T2, reset_to(0x56780000)},
        {"SRA by 15 resets", {sra(T2, T0, 15)}, T2, reset_to(0x1C1)},
        {"ADDU without a carry out of the low half",
         {addu(T2, T0, T6)}, T2, {true, XV + 0x20000, YV + 0x10000, 300, XYZ, 0x00E1FFF2}},
        {"ADDU with a carry out of the low half resets", {addu(T2, T0, T7)}, T2, reset_to(V + 0x20)},
        {"ADD with the vertex second takes z from rt",
         {add(T2, T6, T0)}, T2, {true, XV + 0x20000, YV + 0x10000, 300, XYZ, 0x00E1FFF2}},
        {"SUBU without a borrow", {subu(T2, T0, T6)}, T2, {true, XV - 0x20000, YV - 0x10000, 300, XYZ, 0x00DFFFEE}},
        {"SUBU with a borrow resets", {subu(T2, T7, T0)}, T2, reset_to(0x20 - V)},
        {"SUB from a plain word takes no z", {sub(T2, T9, T0)}, T2, {true, 0x7C000, 0x1F8000, 0, XY, 0x00200008}},
        {"ADDIU inside the low half", {addiu(T2, T0, 5)}, T2, {true, XV + 0x50000, YV, 300, XYZ, V + 5}},
        {"ADDI with a negative immediate", {addi(T2, T0, -0x10)}, T2, {true, XV - 0x100000, YV, 300, XYZ, V - 0x10}},
        {"ADDIU past the low half resets", {addiu(T2, T0, 0x20)}, T2, reset_to(V + 0x20)},
        {"MTLO copies the cell into LO", {mtlo(T0)}, 33, VERTEX},
        {"MFLO copies LO's cell", {mtlo(T0), mflo(T2)}, T2, VERTEX},
        {"MULT resets HI and LO", {mtlo(T0), mult(T0, T6)}, 33, reset_to(V * 0x00010002)},
    };
    run(cases, std::size(cases), true);
}

// The doubles of CPU mode: exact values through arithmetic, and into
// memory as x when they fit a halfword.
TEST_F(PgxpAlu, CpuModeDoubles) {
    // v is the exact result and value the integer word it belongs to; the two may differ by more
    // than a fraction. Registers 32 and 33 are HI and LO as in the tables above.
    struct DoubleCase {
        const char* what;
        std::vector<u32> code;
        u32 reg;
        bool present;
        double v;
        u32 value;
    };
    // The word follows integer arithmetic while the double follows the precise values: 7.5 * 3 is
    // 22.5 beside 7 * 3 = 21, and 3 / -0.75 is -4.0 beside 3 / -1 = -3. The MULT that leaves LO
    // has a product of 32767 * 131072, which no longer fits a signed 32-bit word.
    const DoubleCase cases[] = {
        {"MULT of 7.5 by 3", {mult(T0, T6)}, 33, true, 22.5, 21},
        {"MULT whose product leaves LO", {mult(T5, T1)}, 33, false, 0, 0},
        {"DIV of 7.5 by 2", {div(T0, T7)}, 33, true, 3.75, 3},
        {"DIV by r0", {div(T0, R0)}, 33, false, 0, 0},
        {"DIV by a zero register", {div(T0, T3)}, 33, false, 0, 0},
        {"DIV of 0x80000000 by -1", {div(T8, T9)}, 33, false, 0, 0},
        {"DIV by an exact -0.75", {div(T6, T9)}, 33, true, -4.0, (u32)-3},
        {"MULTU with an operand above 0x7FFFFFFF", {multu(T9, T6)}, 33, false, 0, 0},
        {"MULT of the same operands", {mult(T9, T6)}, 33, true, -2.25, (u32)-3},
        {"DIVU of small words", {divu(T0, T7)}, 33, true, 3.75, 3},
        {"ADDIU adds to the double", {addiu(T2, T0, 10)}, T2, true, 17.5, 17},
        {"ADDU of an exact and a plain word", {addu(T2, T0, T6)}, T2, true, 10.5, 10},
        {"SLL scales", {sll(T2, T0, 2)}, T2, true, 30.0, 28},
        {"SRA scales", {sra(T2, T0, 1)}, T2, true, 3.75, 3},
        {"SRL of a negative word has none", {srl(T2, T9, 1)}, T2, false, 0, 0},
        {"OR with a zero word passes it on", {or_(T2, T3, T0)}, T2, true, 7.5, 7},
        {"MFLO carries the quotient", {div(T0, T7), mflo(T2)}, T2, true, 3.75, 3},
        {"a load drops the double", {addiu(T2, T0, 10), lw(T2, 0, A0)}, T2, false, 0, 0},
    };
    for (const DoubleCase& c : cases) {
        rig.reset(true);
        u32* r = rig.ctx.gpr;
        r[T1] = 0x20000;
        r[T3] = 0;
        r[T6] = 3;
        r[T7] = 2;
        r[T8] = 0x80000000;
        rig.vertex(T0, fx(7.5), 0, 0, 7);
        rig.vertex(T5, fx(32767.5), 0, 0, 0x7FFF);
        // A plain number's high half is only its sign extension, so y is -1 here, matching the
        // 0xFFFF half of the word. The number itself is in x alone.
        rig.vertex(T9, fx(-0.75), (i32)0xFFFF0000, 0, 0xFFFFFFFF);
        for (u32 w : c.code) rig.exec({w});
        const PgxpDouble* d = pgxp_register_double(c.reg);
        // A double is current only if it carries the present generation; an older one is left over
        // and counts as absent.
        const bool present = d->generation == pgxp_generation();
        EXPECT_EQ(present, c.present) << c.what;
        // When presence already differs, the check above has reported it, and an absent double has
        // no values to compare.
        if (present && c.present) {
            EXPECT_EQ(d->v, c.v) << c.what;
            EXPECT_EQ(d->value, c.value) << c.what;
        }
    }
}

TEST_F(PgxpAlu, CpuModeStoresDoublesAsX) {
    struct StoreCase {
        const char* what;
        i32 x;          // t0's precise x
        u32 value;      // t0's word
        Want want;      // the stored word's cell after t0 / 2 went through LO
    };
    // The two cases differ in whether the exact quotient rounds down to the stored word. 3.75
    // does, giving 3. For -7 / 2 the integer division truncates to -3, while -3.25 rounds down to
    // -4, so the cell is marked fractional.
    const StoreCase cases[] = {
        {"a quotient on its integer", fx(7.5), 7, {true, fx(3.75), 0, 0, XY, 3}},
        {"a quotient below its integer is fractional", fx(-6.5), (u32)-7,
         {true, fx(-3.25), (i32)0xFFFF0000, 0, XY | PGXP_X_FRACTIONAL, (u32)-3}},
    };
    for (const StoreCase& c : cases) {
        rig.reset(true);
        rig.ctx.gpr[T7] = 2;
        // y is taken from the high half of the word, 0 or -1, so that the cell describes a
        // sign-extended integer with its fraction in x.
        rig.vertex(T0, c.x, (i32)(c.value & 0xFFFF0000), 0, c.value);
        // The quotient has to pass from LO through t2 before the store, so this also covers MFLO
        // handing the double on.
        for (u32 w : {div(T0, T7), mflo(T2), sw(T2, 0, A0)}) rig.exec({w});
        expect_cell(pgxp_memory_cell(DATA), c.want, c.what);
    }
    // SH of the same quotient gives the half its coordinate.
    rig.reset(true);
    rig.ctx.gpr[T7] = 2;
    rig.vertex(T0, fx(-6.5), (i32)0xFFFF0000, 0, (u32)-7);
    rig.vertex(T1, XV, YV, 300, V);
    // The full vertex is stored first so that the cell already has a precise x. The SH at offset 2
    // then replaces only the upper half: y becomes -3.25 with its own fractional flag, x stays,
    // and the depth is dropped. The word becomes 0xFFFD, which is -3, above the old 0xFFF0.
    for (u32 w : {sw(T1, 0, A0), div(T0, T7), mflo(T2), sh(T2, 2, A0)}) rig.exec({w});
    expect_cell(pgxp_memory_cell(DATA), {true, XV, fx(-3.25), 0, XY | PGXP_Y_FRACTIONAL, 0xFFFDFFF0}, "SH of a quotient");
}

}  // namespace
