// Texture names: which file names parse, what canonical text they give, the
// token parsers' limits, and the VRAM hashes against plain XXH3-64.
#include "hd_textures/names/texture_name.h"
#include "hd_textures/names/vram_hash.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <xxhash.h>

namespace {
const std::string H1 = "0123456789ABCDEF";
const std::string H2 = "FEDCBA9876543210";
// The fields are kind, mode, texture hash, palette hash, VRAM size in halfwords, x, y, size in
// texels and palette range. A halfword holds four P4 texels, so 64 halfwords make a width of 256;
// the P8 names need 128 for the same width.
const std::string P4 = "texupload-P4-" + H1 + "-" + H2 + "-64x256-0-0-256x256-P0-15";

struct NameCase {
    const char* what;
    std::string name;
    std::string canonical;   // empty: refused
};

// `bytes` counts the whole name with its extension. Head and tail take 54 + 20 bytes, so 192
// leaves 118 zeros for x. A value below 74 would make the unsigned subtraction wrap.
std::string padded_to(size_t bytes) {
    // Leading zeros of x keep the name valid while it grows.
    const std::string head = "texupload-P4-" + H1 + "-" + H2 + "-64x256-";
    const std::string tail = "-0-256x256-P0-15.png";
    return head + std::string(bytes - head.size() - tail.size(), '0') + tail;
}

}  // namespace

TEST(TextureName, ParsesAndCanonicalises) {
    const std::string p4 = P4;
    const std::string st_p8 = "texupload-P8-" + H1 + "-" + H2 + "-128x256-0-0-256x256-P0-255";
    // Each refused name should break one rule only, or it no longer shows which check caught it.
    // "P4 x = 2" ends at 2 + 252 = 254, inside the 256 texels, so the offset itself is at fault:
    // it does not fall on a halfword boundary. "rectangle leaves the region" has a proper offset
    // but ends at 4 + 256 = 260.
    const NameCase cases[] = {
        {"stem alone", p4, P4},
        {"png", p4 + ".png", P4},
        {"upper-case PNG", p4 + ".PNG", P4},
        {"jpeg and webp", p4 + ".jpeg", P4},
        {".png.bak", p4 + ".png.bak", ""},
        {".a.png parses the text before the first dot", p4 + ".a.png", P4},
        {"192 bytes", padded_to(192), P4},
        {"193 bytes", padded_to(193), ""},
        {"slash", "a/" + p4 + ".png", ""},
        {"backslash", "a\\" + p4 + ".png", ""},
        {"STP8", "texupload-STP8-" + H1 + "-" + H2 + "-128x256-0-0-256x256-P0-255",
         ("texupload-STP8-" + H1 + "-" + H2 + "-128x256-0-0-256x256-P0-255")},
        {"a lone ST", "texupload-ST-" + H1 + "-" + H2 + "-128x256-0-0-256x256-P0-255", ""},
        {"lower-case st", "texupload-stP8-" + H1 + "-" + H2 + "-128x256-0-0-256x256-P0-255", ""},
        {"kind in another case", "Texupload-P4-" + H1 + "-" + H2 + "-64x256-0-0-256x256-P0-15", ""},
        {"15-digit hash", "texupload-P4-" + H1.substr(1) + "-" + H2 + "-64x256-0-0-256x256-P0-15", ""},
        {"17-digit hash", "texupload-P4-0" + H1 + "-" + H2 + "-64x256-0-0-256x256-P0-15", ""},
        {"lower-case hex", "texupload-P4-0123456789abcdef-" + H2 + "-64x256-0-0-256x256-P0-15", P4},
        {"leading zeros", "texupload-P4-" + H1 + "-" + H2 + "-0064x0256-00-0-0256x256-P00-015", P4},
        {"upper-case X", "texupload-P4-" + H1 + "-" + H2 + "-64X256-0-0-256x256-P0-15", ""},
        {"zero dimension", "texupload-P4-" + H1 + "-" + H2 + "-0x256-0-0-256x256-P0-15", ""},
        {"P4 x = 2", "texupload-P4-" + H1 + "-" + H2 + "-64x256-2-0-252x256-P0-15", ""},
        {"P4 palette_last 16", "texupload-P4-" + H1 + "-" + H2 + "-64x256-0-0-256x256-P0-16", ""},
        {"P8 palette_last 255", st_p8, st_p8},
        {"palette first above last", "texupload-P8-" + H1 + "-" + H2 + "-128x256-0-0-256x256-P9-8", ""},
        {"palette token without P", "texupload-P8-" + H1 + "-" + H2 + "-128x256-0-0-256x256-0-8", ""},
        {"rectangle leaves the region", "texupload-P4-" + H1 + "-" + H2 + "-64x256-4-0-256x256-P0-15", ""},
        {"texpage height 255", "texpage-P4-" + H1 + "-" + H2 + "-64x255-0-0-256x255-P0-15", ""},
        {"texpage P8 of width 64", "texpage-P8-" + H1 + "-" + H2 + "-64x256-0-0-128x256-P0-15", ""},
        {"texpage C16 256 wide", "texpage-C16-" + H1 + "-256x256-0-0-256x256",
         ("texpage-C16-" + H1 + "-256x256-0-0-256x256")},
        {"texpage C16 128 wide", "texpage-C16-" + H1 + "-128x256-0-0-128x256", ""},
        {"C16 with 10 tokens", "texupload-C16-" + H1 + "-" + H2 + "-64x256-0-0-64x256-P0-15", ""},
        {"P4 with 7 tokens", "texupload-P4-" + H1 + "-64x256-0-0-256x256", ""},
        {"empty token", "texupload-P4-" + H1 + "-" + H2 + "--0-0-256x256-P0-15", ""},
        {"odd extension", p4 + ".bmp", ""},
        {"empty", "", ""},
    };
    for (const NameCase& c : cases) {
        TextureName n{};
        n.vram_width = 77;   // untouched on failure
        const bool ok = parse_texture_name(c.name.c_str(), &n);
        // Has to stop the test on a mismatch, since the lines below format `n` and rely on the
        // parse having filled it.
        ASSERT_EQ(ok, !c.canonical.empty()) << c.what << ": " << c.name;
        if (!ok) {
            EXPECT_EQ(n.vram_width, 77) << c.what;
            continue;
        }
        char buf[TEXTURE_NAME_MAX];
        // Formatting the parsed fields gives one spelling for all variants: leading zeros,
        // lower-case hex and the extension are gone, which is why so many rows expect plain P4.
        ASSERT_TRUE(format_dump_name(n, buf, sizeof buf)) << c.what;
        EXPECT_EQ(buf, c.canonical) << c.what;
    }
    EXPECT_FALSE(parse_texture_name(nullptr, nullptr));
}

TEST(TextureName, FieldsAndFormatLimits) {
    TextureName n{};
    // Every number differs from the others, so two fields swapped by the parser would show. x = 2
    // is accepted here because a halfword holds two P8 texels.
    ASSERT_TRUE(parse_texture_name(("texupload-STP8-" + H1 + "-" + H2 + "-128x256-2-3-250x200-P4-200").c_str(), &n));
    EXPECT_EQ(n.kind, TEXTURE_KIND_UPLOAD);
    EXPECT_EQ(n.mode, TEXTURE_MODE_P8);
    // "ST" is split off the mode token: the mode reads as plain P8 and the prefix survives only in
    // this flag.
    EXPECT_EQ(n.semi_transparent, 1);
    EXPECT_EQ(n.texture_hash, 0x0123456789ABCDEFull);
    EXPECT_EQ(n.palette_hash, 0xFEDCBA9876543210ull);
    EXPECT_EQ(n.x, 2);
    EXPECT_EQ(n.y, 3);
    EXPECT_EQ(n.width, 250);
    EXPECT_EQ(n.height, 200);
    EXPECT_EQ(n.palette_first, 4);
    EXPECT_EQ(n.palette_last, 200);
    const size_t len = std::string("texupload-STP8-" + H1 + "-" + H2 + "-128x256-2-3-250x200-P4-200").size();
    std::vector<char> buf(len + 1);
    EXPECT_TRUE(format_dump_name(n, buf.data(), len + 1));
    EXPECT_FALSE(format_dump_name(n, buf.data(), len));   // no room for the NUL
    // One above palette_last, which is 200. The buffer is large enough, so the refusal comes from
    // the field check: the formatter does not write names that the parser would reject.
    n.palette_first = 201;
    EXPECT_FALSE(format_dump_name(n, buf.data(), len + 1));
}

TEST(TextureName, TokenParsersAndExtensions) {
    u64 h = 7;
    // The value is limited, not the number of digits, so extra leading zeros pass. Texture names
    // are stricter: their hash tokens need exactly 16 digits, as the 15- and 17-digit rows above
    // show.
    EXPECT_TRUE(parse_hex64("00000000000000000000ff", &h));
    EXPECT_EQ(h, 0xFFu);
    // Seventeen significant digits need more than 64 bits; the parser must refuse them instead of
    // dropping the top digit.
    EXPECT_FALSE(parse_hex64("1FFFFFFFFFFFFFFFF", &h));
    EXPECT_FALSE(parse_hex64("12g4", &h));
    u16 v = 0;
    EXPECT_TRUE(parse_u16("065535", &v));
    EXPECT_EQ(v, 65535);
    EXPECT_FALSE(parse_u16("65536", &v));
    EXPECT_FALSE(parse_u16("+1", &v));
    EXPECT_FALSE(parse_u16("", &v));
    u32 w = 0;
    EXPECT_TRUE(parse_u32("4294967295", &w));
    EXPECT_FALSE(parse_u32("4294967296", &w));
    u16 a = 0, b = 0;
    EXPECT_TRUE(parse_dimensions("0064x0256", &a, &b));
    EXPECT_EQ(a, 64);
    EXPECT_EQ(b, 256);
    EXPECT_FALSE(parse_dimensions("64x", &a, &b));
    EXPECT_FALSE(parse_dimensions("64x0", &a, &b));
    // The extension counts only at the very end and in the last path component, in any letter
    // case, and needs a stem before it: ".png" alone is refused.
    const struct { const char* path; bool ok; } exts[] = {
        {"a/b.PNG", true}, {"x.JpG", true}, {"x.jpeg", true}, {"x.webp", true}, {"x.png.bak", false},
        {"dir.png/x", false}, {".png", false}, {"x", false}, {"x.gif", false},
    };
    for (const auto& e : exts) EXPECT_EQ(is_replacement_image_name(e.path), e.ok) << e.path;
}

TEST(VramHash, MatchesPlainXxh3) {
    std::vector<u16> vram(VRAM_HALFWORDS);
    // Varied contents, so that a piece hashed twice, left out or taken in the wrong order would
    // change the result.
    for (size_t i = 0; i < vram.size(); ++i) vram[i] = (u16)(i * 2654435761u >> 7);
    // Pieces of 1024 halfwords: a count that is not a multiple of the piece.
    EXPECT_EQ(hash_vram_words(vram.data(), 3000), XXH3_64bits(vram.data(), 6000));
    // An empty range is valid input and gives the hash of no bytes, unlike the refused calls
    // below, which return 0.
    EXPECT_EQ(hash_vram_words(vram.data(), 0), XXH3_64bits(nullptr, 0));
    EXPECT_EQ(hash_vram_words(vram.data(), VRAM_HALFWORDS), XXH3_64bits(vram.data(), VRAM_HALFWORDS * 2));
    // One halfword more than VRAM holds, and more than this buffer has: the count must be checked
    // before anything is read.
    EXPECT_EQ(hash_vram_words(vram.data(), VRAM_HALFWORDS + 1), 0u);
    EXPECT_EQ(hash_vram_words(nullptr, 1), 0u);

    EXPECT_EQ(hash_vram_rect(vram.data(), vram.size(), 0, 0, 1024, 512), XXH3_64bits(vram.data(), VRAM_HALFWORDS * 2));
    std::vector<u16> rows;
    for (u32 y = 500; y < 512; ++y) rows.insert(rows.end(), &vram[y * 1024 + 999], &vram[y * 1024 + 1024]);
    // The rectangle touches both far edges, 999 + 25 = 1024 and 500 + 12 = 512. Its hash is that
    // of the rows packed together, 300 halfwords, without the gaps between them.
    EXPECT_EQ(hash_vram_rect(vram.data(), vram.size(), 999, 500, 25, 12), XXH3_64bits(rows.data(), rows.size() * 2));
    // Rectangles do not wrap: 1000 + 25 = 1025 passes the right edge, and below 500 + 13 = 513
    // passes the bottom, each by one.
    EXPECT_EQ(hash_vram_rect(vram.data(), vram.size(), 1000, 0, 25, 1), 0u);
    EXPECT_EQ(hash_vram_rect(vram.data(), vram.size(), 0, 500, 1, 13), 0u);
    EXPECT_EQ(hash_vram_rect(vram.data(), vram.size(), 0, 0, 0, 1), 0u);
    // The buffer must hold the full VRAM even when the rectangle asks only for its first halfword.
    EXPECT_EQ(hash_vram_rect(vram.data(), vram.size() - 1, 0, 0, 1, 1), 0u);
    EXPECT_EQ(hash_vram_rect(nullptr, vram.size(), 0, 0, 1, 1), 0u);
}
