// The range manifest reader and the function validity rule: what is
// accepted, what is refused, and what the reader reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "native_tier/cache/overlay_manifest.h"
#include "tests/support/test_paths.h"

namespace {

// One good function: KSEG0 entry 0x80012000 over 0x100 bytes there.
const std::string k_fn = "F 80012000 1234ABCD\nR 80012000 100\n";

// What one call reported. Most defaults are values the reader would not give for these inputs,
// such as -1, -9 and 7, so an output left unwritten shows up in a test.
struct Read {
    bool ok = false;
    i32 count = -1, provenance = -9;
    u32 segment = 0;
    u64 pair = 7;
    bool has_pair = false;
    OverlayManifestFunction first{};
};

// Puts the text in a file of its own, runs the reader on it and gathers every output. A null array
// is how the reader refuses a file.
Read read_text(const std::string& text) {
    static int serial = 0;
    const std::string path = test_temp_dir("manifest") + "/m" + std::to_string(serial++) + ".ranges";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // Written by size and not as a C string, so the case with a NUL byte keeps what comes after
    // it.
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    Read r;
    OverlayManifestFunction* fns =
        native_read_provenance(path.c_str(), &r.count, &r.pair, &r.has_pair, &r.provenance, &r.segment);
    r.ok = fns != nullptr;
    // The first function is copied out before the array is released, since the caller owns the
    // array and must free it.
    if (fns) r.first = fns[0];
    native_manifest_free(fns);
    return r;
}

std::string repeat(char c, size_t n) { return std::string(n, c); }

TEST(OverlayManifest, AcceptsAndRefusesAsTheRulesSay) {
    struct Case {
        const char* what;
        std::string text;
        bool ok;
    };
    // A function that breaks the validity rule costs the whole file only if it is the last: the
    // range written as KUSEG is accepted once another function follows. One with no ranges is
    // refused in either place. Line length has two limits: at most 128 bytes before a CR or the
    // end, and at most 159 before the LF in all.
    const Case cases[] = {
        {"one function", k_fn, true},
        {"an S line alone", "S 0\n", false},
        {"S after F", k_fn + "S 80000000\n", false},
        {"a second S", "S 80000000\nS 80000000\n" + k_fn, false},
        {"S 20000000", "S 20000000\n" + k_fn, false},
        {"S with leading zeros left out", "S 0\nF 00012000 1\nR 80012000 100\n", true},
        {"a KUSEG F without S", "F 00012000 1\nR 80012000 100\n", false},
        {"a KUSEG F after S 0", "S 00000000\nF 00012000 1\nR 80012000 100\n", true},
        {"a KSEG1 F after S A0000000", "S A0000000\nF A0012000 1\nR 80012000 100\n", true},
        {"R of length 0", k_fn + "R 80013000 0\n", false},
        {"R before any F ignored", "R 80000000 0\n" + k_fn, true},
        {"sixteen ranges", [] {
             std::string t = "F 80012000 1\n";
             // The sum is decimal, but the reader takes its digits as hexadecimal. The steps of
             // 100 thus become starts such as 0x80012000 and 0x80012100, each with length 0x100,
             // so the ranges do not overlap.
             for (int i = 0; i < 16; ++i) t += "R " + std::to_string(80012000 + i * 100) + " 100\n";
             return t;
         }(), true},
        {"a seventeenth R", [] {
             std::string t = "F 80012000 1\n";
             // The same lines with one more range, so the seventeenth alone causes the refusal.
             for (int i = 0; i < 17; ++i) t += "R " + std::to_string(80012000 + i * 100) + " 100\n";
             return t;
         }(), false},
        {"two P lines", k_fn + "P 1\nP 1\n", false},
        {"P of 16 digits", k_fn + "P 0123456789abcdef\n", true},
        {"P of 17 digits", k_fn + "P 0123456789abcdef0\n", false},
        {"F with 9 digits", "F 080012000 1\nR 80012000 100\n", false},
        {"a missing field", "F 80012000\nR 80012000 100\n", false},
        {"trailing text", "F 80012000 1 2\nR 80012000 100\n", false},
        {"a 0x prefix", "F 0x80012000 1\nR 80012000 100\n", false},
        {"a letter glued to its field is no record", "F80012000 1\n" + k_fn, true},
        {"comments, blanks and other letters", "# hello\n\n  \t\nX 1 2\nFoo bar\n" + k_fn, true},
        {"leading whitespace and CR LF", " \tF 80012000 1\r\n\vR 80012000 100\r\n", true},
        {"a last line without LF", "F 80012000 1\nR 80012000 100", true},
        {"a line of 129 bytes before CR", k_fn + "#" + repeat('x', 128) + "\r\n", false},
        {"128 bytes, then CR LF", k_fn + "#" + repeat('x', 127) + "\r\n", true},
        {"129 bytes without CR", k_fn + "#" + repeat('x', 128) + "\n", false},
        {"159 bytes before LF", k_fn + "#" + repeat('x', 127) + "\r" + repeat(' ', 30) + "\n", true},
        {"160 bytes before LF", k_fn + "#" + repeat('x', 127) + "\r" + repeat(' ', 31) + "\n", false},
        {"a NUL byte", k_fn + std::string("# a\0b\n", 6), false},
        {"a byte of 0x80", k_fn + "# caf\xC3\xA9\n", false},
        {"the entry outside its ranges", "F 80012000 1\nR 80013000 100\n", false},
        {"the same entry twice", k_fn + k_fn, false},
        {"the same physical entry in two segments", "S 0\nF 00012000 1\nR 80012000 100\n"
                                                    "F 00012000 1\nR 80012000 100\n", false},
        {"a range past 8 MiB", "F 80012000 1\nR 80012000 100\nR 807FFF00 200\n", false},
        {"range written as KUSEG, last function", "F 80012000 1\nR 00012000 100\n", false},
        {"range written as KUSEG, not last", "F 80012000 1\nR 00012000 100\n" + std::string("F 80020000 1\nR 80020000 10\n"), true},
        {"a range of length 6, last", "F 80012000 1\nR 80012000 6\n", false},
        {"an entry two bytes before the end, last", "F 80012002 1\nR 80012000 4\n", false},
        {"a function without ranges, not last", "F 80011000 1\n" + k_fn, false},
        {"nothing", "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(read_text(c.text).ok, c.ok) << c.what;
}

TEST(OverlayManifest, ReportsWhatItRead) {
    // The values mix the forms a file may use: a header ended by CR LF, a KSEG1 entry over KSEG0
    // ranges, and a pair in lower case.
    Read r = read_text("# corvane overlay provenance hosted-v1\r\nS A0000000\nF A0012000 DEADBEEF\n"
                       "R 80012000 100\nR 80013000 8\nP fedcba9876543210\n");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.segment, 0xA0000000u);
    EXPECT_EQ(r.provenance, 1);
    EXPECT_TRUE(r.has_pair);
    EXPECT_EQ(r.pair, 0xfedcba9876543210ull);
    EXPECT_EQ(r.first.entry, 0xA0012000u);
    EXPECT_EQ(r.first.crc, 0xDEADBEEFu);
    EXPECT_EQ(r.first.valid, 1u);
    EXPECT_EQ(r.first.range_count, 2);
    EXPECT_EQ(r.first.range_start[1], 0x80013000u);
    EXPECT_EQ(r.first.range_length[1], 8u);

    // Refused: count, segment and provenance stay reset; the pair was
    // already written when its line was read.
    Read bad = read_text("P 5\nS 0\n");
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.count, 0);
    // S 0 had selected KUSEG, but with no function in the file the refusal puts the segment back
    // to KSEG0.
    EXPECT_EQ(bad.segment, 0x80000000u);
    EXPECT_EQ(bad.provenance, 0);
    EXPECT_TRUE(bad.has_pair);
    EXPECT_EQ(bad.pair, 5u);
}

// The header affects only the reported kind, never whether the file is accepted. An unknown
// version, a trailing blank or a repeated header gives -1, and the functions are still read.
TEST(OverlayManifest, ProvenanceKinds) {
    struct Case {
        std::string header;
        i32 kind;
    };
    const Case cases[] = {
        {"", 0},
        {"# corvane overlay provenance hosted-v1\n", 1},
        {"# corvane overlay provenance orphan-v1\n", 2},
        {"# corvane overlay provenance hosted-v2\n", -1},
        {"# corvane overlay provenance hosted-v1 \n", -1},
        {"# corvane overlay provenance hosted-v1\n# corvane overlay provenance hosted-v1\n", -1},
        {" # corvane overlay provenance hosted-v1\n", 0},   // not at the line's start: a comment
    };
    for (const Case& c : cases) {
        Read r = read_text(c.header + k_fn);
        ASSERT_TRUE(r.ok) << c.header;
        EXPECT_EQ(r.provenance, c.kind) << c.header;
    }
}

TEST(OverlayManifest, ManyFunctionsGrowTheArrayInFileOrder) {
    std::string text;
    char line[64];
    for (int i = 0; i < 1500; ++i) {
        // Each function covers its own 8 bytes directly after the one before, so no entry repeats.
        // The loop counter serves as the CRC, written without leading zeros.
        std::snprintf(line, sizeof line, "F %08X %X\nR %08X 8\n", 0x80100000u + i * 8, i, 0x80100000u + i * 8);
        text += line;
    }
    Read r = read_text(text);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.count, 1500);
    // The first function was stored before the array had to grow, so finding it intact shows that
    // growth keeps the earlier contents.
    EXPECT_EQ(r.first.entry, 0x80100000u);
}

// The pair, its flag and the provenance may be null when the caller does not want them. The count
// and the segment are reset even though the file could not be opened.
TEST(OverlayManifest, MissingFileGivesNothing) {
    i32 count = 5;
    u32 segment = 0;
    EXPECT_EQ(native_read_provenance("/nonexistent/x.ranges", &count, nullptr, nullptr, nullptr, &segment), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(segment, 0x80000000u);
}

// Applies the rule to functions built in memory, which reaches cases that the reader's own parsing
// would refuse first, such as a length of 0.
TEST(OverlayManifestFunction, ValidityRule) {
    auto fn = [](u32 entry, std::initializer_list<std::pair<u32, u32>> ranges) {
        OverlayManifestFunction f{};
        f.entry = entry;
        f.valid = 1;
        for (auto [s, l] : ranges) {
            // range_count serves as the write index and is raised only in the next statement, so
            // start and length land in the same slot.
            f.range_start[f.range_count] = s;
            f.range_length[f.range_count++] = l;
        }
        return f;
    };
    struct Case {
        const char* what;
        OverlayManifestFunction f;
        bool ok;
    };
    // A copy of the accepted example with only the flag cleared, so nothing else can explain the
    // refusal.
    OverlayManifestFunction unflagged = fn(0x80012000, {{0x80012000, 0x100}});
    unflagged.valid = 0;
    // Ranges must be written in KSEG0, while the entry may be in KUSEG, KSEG0 or KSEG1 and is
    // compared by physical address. The entry needs a whole word inside a range: with an end at
    // 0x80012100, 0x800120FC fits and 0x80012100 does not. Ranges may touch but not overlap, and a
    // range may end exactly at 8 MiB, as 0x807FFFFC with length 4 does.
    const Case cases[] = {
        {"the example", fn(0x80012000, {{0x80012000, 0x100}}), true},
        {"range written as KUSEG", fn(0x80012000, {{0x00012000, 0x100}}), false},
        {"range written as KSEG1", fn(0x80012000, {{0xA0012000, 0x100}}), false},
        {"KUSEG and KSEG1 entries", fn(0x00012000, {{0x80012000, 0x100}}), true},
        {"KSEG1 entry", fn(0xA0012000, {{0x80012000, 0x100}}), true},
        {"KSEG2 entry", fn(0xC0012000, {{0x80012000, 0x100}}), false},
        {"length 6", fn(0x80012000, {{0x80012000, 6}}), false},
        {"length 0", fn(0x80012000, {{0x80012000, 0}}), false},
        {"unaligned start", fn(0x80012004, {{0x80012002, 8}}), false},
        {"unaligned entry", fn(0x80012002, {{0x80012000, 8}}), false},
        {"entry two bytes before the end", fn(0x80012002, {{0x80012000, 4}}), false},
        {"entry at the last word", fn(0x800120FC, {{0x80012000, 0x100}}), true},
        {"entry just past the range", fn(0x80012100, {{0x80012000, 0x100}}), false},
        {"entry in the second range", fn(0x80020000, {{0x80012000, 0x100}, {0x80020000, 4}}), true},
        {"overlapping ranges", fn(0x80012000, {{0x80012000, 0x100}, {0x800120FC, 8}}), false},
        {"touching ranges", fn(0x80012000, {{0x80012000, 0x100}, {0x80012100, 8}}), true},
        {"up to 8 MiB", fn(0x807FFFFC, {{0x807FFFFC, 4}}), true},
        {"past 8 MiB", fn(0x807FFFFC, {{0x807FFFFC, 8}}), false},
        {"no ranges", fn(0x80012000, {}), false},
        {"the flag clear", unflagged, false},
    };
    for (const Case& c : cases) EXPECT_EQ(native_manifest_function_valid(&c.f), c.ok) << c.what;
    // Null is refused, so a caller need not test the pointer first.
    EXPECT_FALSE(native_manifest_function_valid(nullptr));
}

}  // namespace
