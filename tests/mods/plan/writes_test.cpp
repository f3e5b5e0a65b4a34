// [[patch]] entries into guarded writes: each case is one package's
// patches and option values with the writes (or encoding messages) the
// plan gets.
#include "tests/mods/plan/plan_fixture.h"

using namespace plan_test;

namespace {
// Checks how one package's patches and option values turn into planned writes. Each table row
// supplies the options, the values stored for feature f and the patches; the loop loads them into
// a new manager, resolves a plan, and compares its errors and then its writes in order. The
// helpers serve both sides: conditioned and when_integer put a gate on an input patch, while whole
// and with_fields build the writes a row expects. Both the actual and the expected write pass
// through describe, so a mismatch prints the bytes.
constexpr u64 k_at = 0x80010000;

// LUI v0, 0 ; ORI v0, v0, 0 (little-endian words).
const std::vector<u8> k_lui_ori = {0x00, 0x00, 0x02, 0x3C, 0x00, 0x00, 0x42, 0x34};

// The rows below are brace lists without names, so they depend on this field order. A row with
// errors expects no writes at all, even where another of its patches could have been encoded: one
// failing patch leaves the plan without writes.
struct WritesCase {
    const char* what;
    std::vector<ModOption> options;
    ModOptionValues values;  // stored for "f"
    std::vector<ModPatch> patches;
    std::vector<PlanWrite> writes;   // of the active plan: address, guard, replacement and fields
    std::vector<std::string> errors;  // every message, though the patches after a failing one go on
};

// Describes a write that replaces the whole guarded range. The fields stay empty, which is how it
// differs from a sparse write in the compared text.
PlanWrite whole(u64 address, std::vector<u8> expected, std::vector<u8> replacement) {
    PlanWrite w;
    w.address = address;
    w.expected = std::move(expected);
    w.replacement = std::move(replacement);
    return w;
}

// Describes a sparse write. The replacement stays empty and the new bytes sit in the fields, whose
// offsets count from the write's address: {4, {5, 0}} puts 5 and 0 at address + 4 and address + 5.
PlanWrite with_fields(u64 address, std::vector<u8> expected, std::vector<PlanWriteField> fields) {
    PlanWrite w = whole(address, std::move(expected), {});
    w.fields = std::move(fields);
    return w;
}

// Takes the patch by value and returns it, so a row can wrap the result of literal directly.
ModPatch conditioned(ModPatch p, ModConditions conditions) {
    p.conditions = std::move(conditions);
    return p;
}

// The option's value is the left operand and the given value the right one. With n = 5, MOD_OP_LT
// against 5 drops the patch and MOD_OP_GT against 4 keeps it.
ModPatch when_integer(ModPatch p, const char* option, i32 op, s64 value) {
    p.has_when_integer = true;
    p.when_integer_option = option;
    p.when_integer_op = op;
    p.when_integer_value = value;
    return p;
}

// Gives the address in decimal, the guard's length and bytes, the replacement after ">", then each
// field as "@offset=bytes". For example, whole(k_at, {1}, {2}) becomes "2147549184 1:1, >2,". The
// package and feature ids are not part of the text, so they need a check of their own.
std::string describe(const PlanWrite& w) {
    std::string out = std::to_string(w.address) + " " + std::to_string(w.expected.size()) + ":";
    for (u8 b : w.expected) out += std::to_string(b) + ",";
    out += " >";
    for (u8 b : w.replacement) out += std::to_string(b) + ",";
    for (const PlanWriteField& f : w.fields) {
        out += " @" + std::to_string(f.offset) + "=";
        for (u8 b : f.bytes) out += std::to_string(b) + ",";
    }
    return out;
}
}  // namespace

// Values traced through the rows: 305419896 is 0x12345678, so u32le stores 78 56 34 12, and 258 is
// 0x0102, so u16le stores 2, 1. With addend 1, option a = 255 becomes 256, which is too large for
// u8 but fits u16le; that is why the third patch of that row adds no message. For the LUI/ORI
// field with value 5, the upper half is 0 and equals the guard, so only the lower half 5, 0 at
// offset 4 remains.
TEST(PlanWrites, PatchesBecomeWrites) {
    const std::vector<WritesCase> cases = {
        {"a literal replacement is kept even when it equals the guard", {}, {},
         {literal(k_at, {1, 2}, {1, 2}), literal(k_at + 8, {1}, {9})},
         {whole(k_at, {1, 2}, {1, 2}), whole(k_at + 8, {1}, {9})}, {}},
        {"when_integer on a value that is not a canonical integer drops the patch silently",
         {integer("n", "007")}, {},
         {when_integer(literal(k_at, {1}, {2}), "n", MOD_OP_GE, 0), when_integer(literal(k_at, {1}, {3}), "gone", MOD_OP_NE, 1)},
         {}, {}},
        {"when_integer compares the value on the left",
         {integer("n", "5")}, {},
         {when_integer(literal(k_at, {1}, {2}), "n", MOD_OP_LT, 5), when_integer(literal(k_at + 1, {1}, {3}), "n", MOD_OP_GT, 4),
          when_integer(literal(k_at + 2, {1}, {4}), "n", MOD_OP_NE, 5), when_integer(literal(k_at + 3, {1}, {5}), "n", MOD_OP_LE, 5)},
         {whole(k_at + 1, {1}, {3}), whole(k_at + 3, {1}, {5})}, {}},
        {"u8 255 with addend 1 and u16le 0 with addend -1 are out of range",
         {integer("a", "255"), integer("b", "0")}, {},
         {from_option(k_at, {0}, "a", MOD_ENCODING_U8, 0, 1), from_option(k_at + 4, {0, 0}, "b", MOD_ENCODING_U16LE, 0, -1),
          from_option(k_at + 8, {0, 0}, "a", MOD_ENCODING_U16LE, 0, 1)},
         {}, {"p/f: could not encode replace_from option a", "p/f: could not encode replace_from option b"}},
        {"an addend that overflows is out of range",
         {integer("a", "1")}, {},
         {from_option(k_at, {0, 0, 0, 0}, "a", MOD_ENCODING_U32LE, 0, INT64_MAX)}, {},
         {"p/f: could not encode replace_from option a"}},
        {"u32le at an offset inside the guard",
         {integer("a", "0")}, {{"a", "305419896"}},
         {from_option(k_at, {9, 9, 9, 9, 9, 9}, "a", MOD_ENCODING_U32LE, 1)},
         {whole(k_at, {9, 9, 9, 9, 9, 9}, {9, 0x78, 0x56, 0x34, 0x12, 9})}, {}},
        {"LUI/ORI 0x12345678 writes 34 12 at guard bytes 0-1 and 78 56 at 4-5",
         {integer("a", "0")}, {{"a", "305419896"}},
         {from_option(k_at, k_lui_ori, "a", MOD_ENCODING_MIPS_LUI_ORI_U32)},
         {whole(k_at, k_lui_ori, {0x34, 0x12, 0x02, 0x3C, 0x78, 0x56, 0x42, 0x34})}, {}},
        {"a value equal to the guard: no write without omit_when_default, a write with it",
         {integer("a", "0")}, {{"a", "7"}},
         {from_option(k_at, {7}, "a", MOD_ENCODING_U8), from_option(k_at + 4, {7}, "a", MOD_ENCODING_U8, 0, 0, true)},
         {whole(k_at + 4, {7}, {7})}, {}},
        {"with omit_when_default the default text gives no write, whatever the bytes",
         {integer("a", "3")}, {},
         {from_option(k_at, {7}, "a", MOD_ENCODING_U8, 0, 0, true), from_option(k_at + 4, {7}, "a", MOD_ENCODING_U8)},
         {whole(k_at + 4, {7}, {3})}, {}},
        {"sparse fields that all equal the guard give no write",
         {integer("a", "2")}, {},
         {sparse(k_at, {1, 2, 3, 4}, {literal_field(0, {1}), option_field(1, "a", MOD_ENCODING_U8)})}, {}, {}},
        {"a LUI/ORI field where only the lower half changes: one field at offset + 4",
         {integer("a", "5")}, {},
         {sparse(k_at, k_lui_ori, {option_field(0, "a", MOD_ENCODING_MIPS_LUI_ORI_U32)})},
         {with_fields(k_at, k_lui_ori, {{4, {5, 0}}})}, {}},
        {"sparse fields are sorted by offset, unchanged pieces dropped",
         {integer("a", "0")}, {{"a", "258"}},
         {sparse(k_at, {0, 0, 0, 0, 0, 0}, {literal_field(5, {1}), option_field(1, "a", MOD_ENCODING_U16LE),
                                            literal_field(0, {0})})},
         {with_fields(k_at, {0, 0, 0, 0, 0, 0}, {{1, {2, 1}}, {5, {1}}})}, {}},
        {"a sparse option field that cannot be encoded drops the whole patch",
         {integer("a", "-1")}, {},
         {sparse(k_at, {0, 0}, {literal_field(0, {1}), option_field(1, "a", MOD_ENCODING_U8)}), literal(k_at + 4, {1}, {2})},
         {}, {"p/f: could not encode sparse field option a"}},
        {"equal orders keep manifest order; a lower order comes first even when declared later", {}, {},
         {literal(k_at, {1}, {2}, 5), literal(k_at + 1, {1}, {3}, 1), literal(k_at + 2, {1}, {4}, 5),
          literal(k_at + 3, {1}, {5}, -1)},
         {whole(k_at + 3, {1}, {5}), whole(k_at + 1, {1}, {3}), whole(k_at, {1}, {2}), whole(k_at + 2, {1}, {4})}, {}},
        {"conditions on option values pick the patch", {option("f", "mode", "Mode", MOD_OPTION_CHOICE, "fast")}, {},
         {conditioned(literal(k_at, {1}, {2}), {{"mode", "slow"}}), conditioned(literal(k_at + 1, {1}, {3}), {{"mode", "fast"}})},
         {whole(k_at + 1, {1}, {3})}, {}},
    };
    for (const WritesCase& c : cases) {
        // A new manager for each row keeps stored values and catalogued packages from reaching the
        // next one.
        ModPackageManager manager;
        ModPackage p = package("p");
        p.options = c.options;
        p.patches = c.patches;
        catalog_add(manager, p);
        // Without stored values no selection entry is made, so feature f has to be on by default
        // and the options read their default texts.
        if (!c.values.empty()) manager.selections["p"].features["f"] = choice(true, true, c.values);
        const ModPlan plan = resolve(manager);
        expect_plan_shape(plan);
        EXPECT_EQ(plan.errors, c.errors) << c.what;
        // The sizes must agree before the loop indexes both lists, so this one stops the test
        // while the checks around it let it go on.
        ASSERT_EQ(plan.writes.size(), c.writes.size()) << c.what;
        for (size_t i = 0; i < c.writes.size(); ++i) {
            EXPECT_EQ(describe(plan.writes[i]), describe(c.writes[i])) << c.what << " #" << i;
            EXPECT_EQ(plan.writes[i].package_id + "/" + plan.writes[i].feature_id, "p/f");
        }
    }
}
