// [[patch]]: the three forms into the record, the guard's bounds on every
// target, and the faults in checking order.
#include <gtest/gtest.h>

#include "mods/manifest/mod_values.h"
#include "tests/mods/manifest/manifest_fixture.h"

using namespace CorvaneV4;

namespace {
// `lui $4,0x1234; ori $4,$4,0x5678` as mipsel-linux-gnu-as assembles it.
const std::string k_lui_ori = "3412043c78568434";

// Integer options of "f": n 0..300, m 50..300, s 0..10 step 2, w 0..65535;
// a boolean "flag".
const std::string k_options =
    manifest_option("f", "n", "integer", "min = 0\nmax = 300\ndefault = 0\n") +
    manifest_option("f", "m", "integer", "min = 50\nmax = 300\ndefault = 50\n") +
    manifest_option("f", "s", "integer", "min = 0\nmax = 10\nstep = 2\ndefault = 0\n") +
    manifest_option("f", "w", "integer", "min = 0\nmax = 65535\ndefault = 0\n") + manifest_option("f", "flag", "boolean", "");

// `target` and `rest` must be whole lines ending in a newline, since they are pasted in as they
// stand. `rest` goes last because it may open a [[patch.fields]] table: a patch key written after
// that header would belong to the field.
std::string patch(const std::string& target, const std::string& expected, const std::string& rest) {
    // The feature is fixed to "f", so the case on an unknown feature has to spell out its own
    // [[patch]].
    return "[[patch]]\nfeature = \"f\"\n" + target + "expected = \"" + expected + "\"\n" + rest;
}
// Takes 64 bits and prints decimal, so a case can ask for 0x100000000, one past the last guest
// address, without it wrapping to 0 here.
std::string exe(u64 address) { return "target = \"main_exe\"\naddress = " + std::to_string(address) + "\n"; }
std::string disc(const char* target, s64 offset) {
    return "target = \"" + std::string(target) + "\"\noffset = " + std::to_string(offset) + "\n";
}
// Two digits per byte: literal(2) gives "0000". An accepted patch needs the same byte count here
// as in its guard.
std::string literal(size_t bytes) { return "replace = \"" + std::string(bytes * 2, '0') + "\"\n"; }
// Bare digits, unlike literal(), because patch() adds the key and the quotes.
std::string guard(size_t bytes) { return std::string(bytes * 2, 'a'); }
// An inline table stays on one line, so more patch keys may follow it.
std::string from(const std::string& keys) { return "replace_from = { " + keys + " }\n"; }
// Adds one field to the last [[patch]] above it, so joined calls give several fields. Without an
// offset key the field starts at byte 0 of the guard.
std::string field(const std::string& keys) { return "[[patch.fields]]\n" + keys; }
std::string at(int format_version, const std::string& patches) { return manifest_package(format_version, k_options + patches); }
}  // namespace

// Checks what each form leaves empty as well as what it fills, because the empty members tell the
// forms apart.
TEST(ManifestPatches, EveryFormIntoTheRecord) {
    const ModPackage p = manifest_read_fixture("v4_patches.toml");
    // Fatal on purpose: with fewer patches the indexing below would run past the end of the
    // vector.
    ASSERT_EQ(p.patches.size(), 6u);
    const ModPatch& top = p.patches[0];
    EXPECT_EQ(top.target, MOD_TARGET_MAIN_EXE);
    // The highest address a four-byte guard can have: 0xFFFFFFFC + 4 is exactly 2^32, the end of
    // the guest address space.
    EXPECT_EQ(top.location, 0xFFFFFFFCu);
    EXPECT_EQ(top.expected, (std::vector<u8>{0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_EQ(top.replace, (std::vector<u8>{0, 0, 0, 0}));
    EXPECT_EQ(top.order, 0);
    // The short name has no target value of its own, so its offset counts in raw sectors of 2352
    // bytes.
    EXPECT_EQ(p.patches[1].target, MOD_TARGET_DISC_RAW);  // "disc"
    EXPECT_EQ(p.patches[1].location, 2350u);
    EXPECT_EQ(p.patches[1].order, 9);
    // An explicit order leaves the others at their positions.
    EXPECT_EQ(p.patches[2].order, 2);
    EXPECT_EQ(p.patches[2].target, MOD_TARGET_DISC_USER);
    EXPECT_EQ(p.patches[2].when_option, "mode");
    EXPECT_EQ(p.patches[2].when_value, "slow");

    // The option-driven form. The bytes depend on the option's value, so the record keeps the
    // recipe instead: which option, how to encode it, where in the guard it goes and what to add
    // first. With an addend of -50 a value of 60 becomes the byte 10.
    const ModPatch& byte = p.patches[3];
    EXPECT_TRUE(byte.replace.empty());
    EXPECT_EQ(byte.from_option, "level");
    EXPECT_EQ(byte.encoding, u32(MOD_ENCODING_U8));
    EXPECT_EQ(byte.from_offset, 3);
    EXPECT_EQ(byte.addend, -50);
    EXPECT_FALSE(byte.omit_when_default);
    // A flag of its own is needed because 0 is a legal value to compare with and cannot stand for
    // "no condition".
    EXPECT_FALSE(byte.has_when_integer);

    const ModPatch& pair = p.patches[4];
    EXPECT_EQ(pair.encoding, u32(MOD_ENCODING_MIPS_LUI_ORI_U32));
    EXPECT_TRUE(pair.omit_when_default);
    EXPECT_TRUE(pair.has_when_integer);
    EXPECT_EQ(pair.when_integer_option, "level");
    EXPECT_EQ(pair.when_integer_op, MOD_OP_GE);
    EXPECT_EQ(pair.when_integer_value, 51);
    // Still the position in the file: the 9 given to patch 1 does not move the count on.
    EXPECT_EQ(pair.order, 4);

    // The sparse form has neither literal bytes nor an option of its own; both belong to its
    // fields.
    const ModPatch& sparse = p.patches[5];
    EXPECT_TRUE(sparse.replace.empty());
    EXPECT_TRUE(sparse.from_option.empty());
    EXPECT_EQ(sparse.conditions, (ModConditions{{"mode", "fast"}}));
    ASSERT_EQ(sparse.fields.size(), 4u);
    EXPECT_EQ(sparse.fields[0].option, "speed");
    EXPECT_EQ(sparse.fields[0].encoding, u32(MOD_ENCODING_MIPS_LUI_ORI_U32));
    // An empty literal marks a field whose bytes come from an option.
    EXPECT_TRUE(sparse.fields[0].literal.empty());
    // An LUI/ORI field at offset 0 writes only the immediates, bytes 0, 1, 4 and 5, so literals at
    // 2 and 6 can share its eight bytes.
    EXPECT_EQ(sparse.fields[1].offset, 2);
    EXPECT_EQ(sparse.fields[1].literal, (std::vector<u8>{0x04, 0x00}));
    EXPECT_EQ(sparse.fields[2].offset, 6);
    EXPECT_EQ(sparse.fields[3].encoding, u32(MOD_ENCODING_U16LE));
    EXPECT_EQ(sparse.fields[3].addend, -50);
}

// Most limits are tried from both sides, with the largest guard that fits and one byte or one
// sector more, so a check that is off by one fails here.
TEST(ManifestPatches, GuardBoundsOfEveryTarget) {
    struct Case {
        const char* what;
        std::string target;
        size_t guard;
        const char* message;  // null: accepted
    };
    // A raw sector has 2352 bytes, so 2350 leaves room for 2. A user sector has 2048: 2350 is byte
    // 302 of sector 1, which leaves 2048 - 302 = 1746. The sector number must fit 32 bits, so
    // 0xFFFFFFFF is the last one and 0x100000000 fails even for a single byte. For main_exe the
    // end counts: 0xFFFFFFFC + 5 is 2^32 + 1. The ll suffix matters, as 2048 * 0xFFFFFFFF in
    // 32-bit arithmetic would wrap.
    const Case cases[] = {
        {"disc_raw 2350, 2 bytes", disc("disc_raw", 2350), 2, nullptr},
        {"disc_raw 2350, 3 bytes", disc("disc_raw", 2350), 3, "disc patch may not cross a sector boundary"},
        {"disc 2350, 3 bytes", disc("disc", 2350), 3, "disc patch may not cross a sector boundary"},
        {"disc_user 2350 lies at 302, 1746 bytes", disc("disc_user", 2350), 1746, nullptr},
        {"disc_user 2350, 1747 bytes", disc("disc_user", 2350), 1747, "disc patch may not cross a sector boundary"},
        {"disc_user, last sector of the index", disc("disc_user", 2048 * 0xFFFFFFFFll), 1, nullptr},
        {"disc_user, past the index", disc("disc_user", 2048 * 0x100000000ll), 1, "disc patch LBA exceeds runtime index range"},
        {"disc_raw, past the index", disc("disc_raw", 2352 * 0x100000000ll + 5), 1, "disc patch LBA exceeds runtime index range"},
        {"main_exe 0xFFFFFFFC, 4 bytes", exe(0xFFFFFFFC), 4, nullptr},
        {"main_exe 0xFFFFFFFC, 5 bytes", exe(0xFFFFFFFC), 5, "main_exe patch exceeds 32-bit guest address space"},
        {"main_exe 2^32", exe(0x100000000), 1, "main_exe patch exceeds 32-bit guest address space"},
    };
    for (const Case& c : cases) {
        // Guard and literal get the same length and format 1 already takes a literal, so only the
        // bounds can make the patch fail.
        const ManifestRead r = manifest_read_text(at(1, patch(c.target, guard(c.guard), literal(c.guard))));
        if (!c.message) {
            EXPECT_TRUE(r.ok) << c.what << ": " << r.error;
        } else {
            // Compares the whole text, file path included, so a changed wording or a different
            // fault both show up.
            EXPECT_EQ(r.error, r.path.string() + ": " + c.message) << c.what;
        }
    }
}

TEST(ManifestPatches, LiteralAndOptionDrivenFaults) {
    // Divisible by 4, so an LUI/ORI case fails on alignment only where it gives another address.
    const std::string e = exe(0x80010000);
    // Many packages hold a second, later fault, and the expected message shows which check runs
    // first. "Disc" comes with a negative offset and an empty guard, yet the target is reported;
    // an unknown option "zz" is not looked up while the format is too old. The value range is min
    // + addend to max + addend: n gives 0..300, too wide for u8, and -1 at the low end with addend
    // -1. Option w does not fit u8 either, but at offset 4 of 4 bytes the position is reported
    // first.
    expect_manifest_faults({
        {"unknown feature", at(1, "[[patch]]\nfeature = \"g\"\ntarget = \"x\"\n"), "patch references unknown feature"},
        {"target", at(1, patch("target = \"Disc\"\noffset = -1\n", "", "")), "patch target must be main_exe, disc_raw, or disc_user"},
        {"address", at(1, patch("target = \"main_exe\"\naddress = -4\n", "", "")), "patch address is negative"},
        {"offset", at(1, patch("target = \"disc_user\"\noffset = -1\n", "", "")), "patch offset is negative"},
        {"guard not hex", at(1, patch(e, "0g", "")), "patch expected must be non-empty hex"},
        {"empty guard", at(1, patch(e, " _ ", "")), "patch expected must be non-empty hex"},
        {"no form", at(1, patch(e, "00", "")), "patch requires exactly one of replace, replace_from, or fields"},
        {"replace and fields, before any field", at(1, patch(e, "00", literal(1) + field("bogus = 1\n"))),
         "patch requires exactly one of replace, replace_from, or fields"},
        {"replace and replace_from", at(1, patch(e, "00", literal(1) + from("x = 1"))),
         "patch requires exactly one of replace, replace_from, or fields"},
        {"literal of another length", at(1, patch(e, "0000", literal(1))), "patch expected/replace must be equal-length non-empty hex"},
        {"literal not hex", at(1, patch(e, "00", "replace = \"0\"\n")), "patch expected/replace must be equal-length non-empty hex"},
        {"replace_from in format 1", at(1, patch(e, "00", from("bogus = 1"))), "replace_from requires format_version 2"},
        {"replace_from key", at(2, patch(e, "00", from("option = \"n\", encoding = \"u8\", width = 1"))),
         "replace_from has unknown field: width"},
        {"replace_from offset", at(2, patch(e, "00", from("option = \"n\", encoding = \"x\", offset = -1"))),
         "replace_from offset must not be negative"},
        {"encoding", at(2, patch(e, "00", from("option = \"n\", encoding = \"U8\""))), "replace_from encoding is unsupported"},
        {"LUI/ORI in format 2", at(2, patch(e, k_lui_ori, from("option = \"zz\", encoding = \"mips_lui_ori_u32\""))),
         "typed MIPS encodings and omit_when_default require format_version 3"},
        {"omit_when_default in format 2", at(2, patch(e, "00", from("option = \"zz\", encoding = \"u8\", omit_when_default = true"))),
         "typed MIPS encodings and omit_when_default require format_version 3"},
        {"a boolean option", at(2, patch(e, "00", from("option = \"flag\", encoding = \"u8\""))),
         "replace_from must reference a same-feature integer option"},
        {"u8 at offset 4 of 4 bytes", at(2, patch(e, "00000000", from("option = \"w\", encoding = \"u8\", offset = 4"))),
         "replace_from value exceeds expected byte range"},
        {"u32le in 3 bytes", at(2, patch(e, "000000", from("option = \"n\", encoding = \"u32le\""))),
         "replace_from value exceeds expected byte range"},
        {"0..300 as u8", at(2, patch(e, "00", from("option = \"n\", encoding = \"u8\""))),
         "replace_from option range/addend does not fit encoding"},
        {"below 0 with an addend", at(2, patch(e, "0000", from("option = \"n\", encoding = \"u16le\", addend = -1"))),
         "replace_from option range/addend does not fit encoding"},
        {"an addend that overflows", at(2, patch(e, "00000000", from("option = \"n\", encoding = \"u32le\", addend = 9223372036854775807"))),
         "replace_from option range/addend does not fit encoding"},
        {"LUI/ORI on the disc", at(3, patch(disc("disc_user", 0), k_lui_ori, from("option = \"w\", encoding = \"mips_lui_ori_u32\""))),
         "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero without an addend"},
        {"LUI/ORI unaligned", at(3, patch(exe(0x80010002), k_lui_ori, from("option = \"w\", encoding = \"mips_lui_ori_u32\""))),
         "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero without an addend"},
        {"LUI/ORI in 12 bytes", at(3, patch(e, k_lui_ori + "00000000", from("option = \"w\", encoding = \"mips_lui_ori_u32\""))),
         "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero without an addend"},
        {"LUI/ORI with an addend", at(3, patch(e, k_lui_ori, from("option = \"w\", encoding = \"mips_lui_ori_u32\", addend = 1"))),
         "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero without an addend"},
        {"ORI $5,$4", at(3, patch(e, "3412043c78568534", from("option = \"w\", encoding = \"mips_lui_ori_u32\""))),
         "typed MIPS encoding guard is not a linked LUI/ORI register pair"},
        {"LUI $0", at(3, patch(e, "3412003c78560034", from("option = \"w\", encoding = \"mips_lui_ori_u32\""))),
         "typed MIPS encoding guard is not a linked LUI/ORI register pair"},
    });
    // The nearest accepted neighbours of the faults above. Offset 3 is the last byte of a
    // four-byte guard. Option m with addend -50 gives 0..250, which fits u8 although 300 alone
    // would not. The pair passes with an aligned address, exactly eight bytes, no addend, and an
    // ORI that reads and writes the register LUI loaded.
    const struct {
        const char* what;
        std::string text;
    } accepted[] = {
        {"u8 at offset 3 of 4 bytes", at(2, patch(e, "00000000", from("option = \"s\", encoding = \"u8\", offset = 3")))},
        {"50..300 with addend -50 as u8", at(2, patch(e, "00", from("option = \"m\", encoding = \"u8\", addend = -50")))},
        {"LUI/ORI pair", at(3, patch(e, k_lui_ori, from("option = \"w\", encoding = \"mips_lui_ori_u32\"")))},
    };
    for (const auto& c : accepted) {
        const ManifestRead r = manifest_read_text(c.text);
        EXPECT_TRUE(r.ok) << c.what << ": " << r.error;
    }
    // No message is listed for these: each has a value of the wrong type or lacks a key that must
    // be there. The second has no address, the last no option.
    expect_manifest_library_faults({
        at(1, patch(e, "00", "replace = 1\n")),
        at(1, "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\nexpected = \"00\"\n"),
        at(2, patch(e, "00", "replace_from = 1\n")),
        at(2, patch(e, "00", from("encoding = \"u8\""))),
    });
}

// Fields change parts of a guard and leave the other bytes alone, so beyond the checks on each
// field they must stay inside the guard and off each other.
TEST(ManifestPatches, SparseFields) {
    const std::string e = exe(0x80010000);
    // Has no offset, so it claims the pair at the start of the guard.
    const std::string lui_field = field("option = \"w\"\nencoding = \"mips_lui_ori_u32\"\n");
    // Here too the earlier fault wins: a negative offset is reported before the bad hex "zz", an
    // unsupported encoding before the unknown option. A key counts by being present, so "addend =
    // 0" alone already makes a field option-driven and incomplete. The ends are 1 + 2 = 3 for two
    // bytes at offset 1 of a two-byte guard, and 4 + 8 = 12 for a pair at offset 4 of eight bytes.
    // The largest 64-bit offset must be refused without offset + length wrapping round. Pair
    // alignment is judged at address plus offset, so offset 2 fails at 0x80010000.
    expect_manifest_faults({
        {"fields in format 3", at(3, patch(e, "00", "fields = 1\n")), "sparse patch fields require format_version 4"},
        {"no fields", at(4, patch(e, "00", "fields = []\n")), "sparse patch fields must not be empty"},
        {"field key", at(4, patch(e, "00", field("replace = \"01\"\nwidth = 1\n"))), "sparse patch field has unknown field: width"},
        {"field offset", at(4, patch(e, "00", field("offset = -1\nreplace = \"zz\"\n"))),
         "sparse patch field offset must not be negative"},
        {"replace with addend", at(4, patch(e, "00", field("replace = \"01\"\naddend = 1\n"))),
         "sparse patch field requires exactly one of literal replace or option encoding"},
        {"an empty field", at(4, patch(e, "00", field("offset = 0\n"))),
         "sparse patch field requires exactly one of literal replace or option encoding"},
        {"encoding alone", at(4, patch(e, "00", field("encoding = \"u8\"\n"))), "sparse dynamic field requires option and encoding"},
        {"addend alone", at(4, patch(e, "00", field("addend = 0\n"))), "sparse dynamic field requires option and encoding"},
        {"field encoding", at(4, patch(e, "00", field("option = \"zz\"\nencoding = \"u24le\"\n"))),
         "sparse dynamic field encoding is unsupported"},
        {"field option", at(4, patch(e, "00", field("option = \"flag\"\nencoding = \"u8\"\n"))),
         "sparse dynamic field must reference a same-feature integer option"},
        {"field range", at(4, patch(e, "00", field("option = \"n\"\nencoding = \"u8\"\n"))),
         "sparse dynamic field option range/addend does not fit encoding"},
        {"field LUI/ORI with an addend", at(4, patch(e, k_lui_ori, field("option = \"w\"\nencoding = \"mips_lui_ori_u32\"\naddend = 1\n"))),
         "sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend"},
        {"field LUI/ORI unaligned", at(4, patch(e, "0000" + k_lui_ori, field("offset = 2\noption = \"w\"\nencoding = \"mips_lui_ori_u32\"\n"))),
         "sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend"},
        {"field LUI/ORI past the guard", at(4, patch(e, k_lui_ori, field("offset = 4\noption = \"w\"\nencoding = \"mips_lui_ori_u32\"\n"))),
         "sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend"},
        {"field LUI/ORI over ORI $5,$4", at(4, patch(e, "3412043c78568534", lui_field)),
         "sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend"},
        {"field LUI/ORI on the disc", at(4, patch(disc("disc_raw", 0), k_lui_ori, lui_field)),
         "sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend"},
        {"literal not hex", at(4, patch(e, "00", field("replace = \"\"\n"))), "sparse patch literal field must be non-empty hex"},
        {"literal past the guard", at(4, patch(e, "0000", field("offset = 1\nreplace = \"0102\"\n"))),
         "sparse patch field exceeds expected guard"},
        {"u16le past the guard", at(4, patch(e, "0000", field("offset = 1\noption = \"m\"\nencoding = \"u16le\"\n"))),
         "sparse patch field exceeds expected guard"},
        {"a far offset", at(4, patch(e, "0000", field("offset = 9223372036854775807\nreplace = \"01\"\n"))),
         "sparse patch field exceeds expected guard"},
        {"fields at 0 and 1", at(4, patch(e, "000000", field("replace = \"0102\"\n") + field("offset = 1\nreplace = \"03\"\n"))),
         "sparse patch fields overlap"},
        {"a field inside the LUI immediate", at(4, patch(e, k_lui_ori, lui_field + field("offset = 1\nreplace = \"00\"\n"))),
         "sparse patch fields overlap"},
    });
    // Fields that touch do not overlap: two bytes at 0 end where the field at 2 begins. The pair
    // occupies only its immediates, so the register and opcode bytes 2, 3, 6 and 7 stay free for
    // literals. Unlike in replace_from, a pair may start later in a longer guard: offset 4 plus 8
    // fills the twelve bytes, and 0x80010004 is aligned.
    const struct {
        const char* what;
        std::string text;
    } accepted[] = {
        {"fields at 0 and 2", at(4, patch(e, "00000000", field("replace = \"0102\"\n") + field("offset = 2\nreplace = \"0304\"\n")))},
        {"LUI/ORI leaves bytes 2, 3, 6 and 7", at(4, patch(e, k_lui_ori, lui_field + field("offset = 2\nreplace = \"0400\"\n") +
                                                                               field("offset = 6\nreplace = \"84\"\n") +
                                                                               field("offset = 7\nreplace = \"34\"\n")))},
        {"LUI/ORI second in the guard", at(4, patch(e, "00000000" + k_lui_ori,
                                                    field("offset = 4\noption = \"w\"\nencoding = \"mips_lui_ori_u32\"\n")))},
    };
    for (const auto& c : accepted) {
        const ManifestRead r = manifest_read_text(c.text);
        EXPECT_TRUE(r.ok) << c.what << ": " << r.error;
    }
    // Wrong types again: an array element that is no table, a number for the hex text, and a
    // number for the option id.
    expect_manifest_library_faults({
        at(4, patch(e, "00", "fields = [1]\n")),
        at(4, patch(e, "00", field("replace = 1\n"))),
        at(4, patch(e, "00", field("option = 1\nencoding = \"u8\"\n"))),
    });
}

// Covers the condition that compares an integer option with a constant.
TEST(ManifestPatches, WhenInteger) {
    // Complete and valid by itself, so a failure below comes from the condition lines added to it.
    const std::string p = patch(exe(0x80010000), "00", literal(1));
    const auto when = [&](const std::string& keys) { return p + "when_integer = { " + keys + " }\n"; };
    // The operator is checked before the option, as "==" with "zz" shows, and a when_option
    // without its when_value is reported before a bad operator. The constant must lie within the
    // option's min and max: 11 is above s, 49 below m. For eq and ne it must also be a value the
    // option can take; s steps through 0, 2, 4, 6, 8 and 10, so comparing with 5 would give the
    // same answer for every choice.
    expect_manifest_faults({
        {"in format 3", at(3, when("bogus = 1")), "when_integer requires format_version 4"},
        {"key", at(4, when("option = \"s\", op = \"eq\", value = 2, values = 1")), "when_integer has unknown field: values"},
        {"op", at(4, when("option = \"zz\", op = \"==\"")), "when_integer op must be eq, ne, lt, le, gt, or ge"},
        {"a boolean option", at(4, when("option = \"flag\", op = \"eq\", value = 0")),
         "when_integer must reference a same-feature integer option"},
        {"above max", at(4, when("option = \"s\", op = \"lt\", value = 11")), "when_integer value is outside option bounds"},
        {"below min", at(4, when("option = \"m\", op = \"gt\", value = 49")), "when_integer value is outside option bounds"},
        {"eq 5 on step 2", at(4, when("option = \"s\", op = \"eq\", value = 5")), "when_integer equality value is not selectable"},
        {"ne 5 on step 2", at(4, when("option = \"s\", op = \"ne\", value = 5")), "when_integer equality value is not selectable"},
        {"after the conditions", at(4, when("op = \"x\"") + "when_option = \"flag\"\n"),
         "patch condition requires both when_option and when_value"},
    });
    // Ordering operators accept the same 5, because a threshold between two steps still divides
    // the choices: "lt" holds for 0, 2 and 4, "ge" for 6, 8 and 10.
    for (const char* op : {"lt", "le", "gt", "ge"}) {
        const ManifestRead r = manifest_read_text(at(4, when("option = \"s\", op = \"" + std::string(op) + "\", value = 5")));
        EXPECT_TRUE(r.ok) << op << ": " << r.error;
    }
    // The first lacks the value, the second is not a table.
    expect_manifest_library_faults({at(4, when("option = \"s\", op = \"eq\"")), at(4, p + "when_integer = 1\n")});
}

// With no feature table in the package, the option says "x" and the patch "elsewhere", yet the
// condition finds its option because both end up under "legacy".
TEST(ManifestPatches, LegacyPackagesOwnTheirPatches) {
    // The "feature" key is ignored; conditions are on the options of "legacy".
    const ManifestRead r = manifest_read_text(
        manifest_identity(1) + k_manifest_target + manifest_option("x", "flag", "boolean", "") +
        "[[patch]]\nfeature = \"elsewhere\"\ntarget = \"main_exe\"\naddress = 0\nexpected = \"00\"\nreplace = \"01\"\n"
        "when_option = \"flag\"\nwhen_value = \"true\"\n");
    // Fatal, since a failed read need not leave a patch to index.
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.package.patches[0].feature, "legacy");
    // The when_option and when_value pair becomes one entry in the condition list, with the
    // boolean kept as text.
    EXPECT_EQ(r.package.patches[0].conditions, (ModConditions{{"flag", "true"}}));
}
