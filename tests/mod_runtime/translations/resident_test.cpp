// Resident text patches (glyph labels, in-place messages, separators) laid
// over guest RAM once their source bytes are there, and the VRAM patches
// laid over uploaded pictures.
#include "gpu/renderer/renderer.h"
#include "mod_runtime/translations/xlate.h"
#include "tests/mod_runtime/translations/xlate_fixture.h"

using namespace xlate_test;

namespace {

constexpr u32 k_addr = 0x80030000;
using Bytes = std::vector<u8>;

// The address is written in decimal, which TOML reads as the same integer: 0x80030000 becomes
// 2147680256. The width counts bytes, not characters, and must not be smaller than the source or
// the loader drops the label.
std::string glyph_toml(u32 addr, const std::string& src_hex, const std::string& text, int width) {
    return "[[glyph_label]]\naddr = " + std::to_string(addr) + "\nsrc_hex = \"" + src_hex + "\"\nen = \"" + text +
           "\"\nwidth = " + std::to_string(width) + "\n";
}

// An ordinary entry with a ram_addr, which the loader also lists as an in-place message.
std::string message_toml(u32 addr, const std::string& src_hex, const std::string& text, const char* term) {
    return entry_toml(src_hex, text, "ram_addr = " + std::to_string(addr) + "\nterm = \"" + term + "\"");
}

class XlateResident : public XlateFixture {};

}  // namespace

// Label text is stored as two-byte characters, low byte first, so O (0x826E) becomes 6E 82. Only
// whole characters are written: width 7 holds O, K and one space, and the seventh byte stays as it
// was. At width 1 nothing fits, so the label is not patched and stays pending.
TEST_F(XlateResident, GlyphLabelsAreCutOrPaddedToTheirWidth) {
    const struct {
        int width;
        const char* text;
        Bytes want;   // the bytes at the label after the pass (0xEE: left as it was)
        bool patched;
    } cases[] = {
        {8, "OK", {0x6E, 0x82, 0x6A, 0x82, 0x40, 0x81, 0x40, 0x81, 0xEE}, true},
        {7, "OK", {0x6E, 0x82, 0x6A, 0x82, 0x40, 0x81, 0xEE, 0xEE}, true},
        {3, "ABC", {0x60, 0x82, 0xEE, 0xEE}, true},
        {1, "A", {0x41, 0xEE}, false},
        {4, "A\\nB", {0x60, 0x82, 0x40, 0x81, 0xEE}, true},   // a line feed is a space here
    };
    for (const auto& c : cases) {
        write("a.toml", glyph_toml(k_addr, "41", c.text, c.width));
        load();
        put(k_addr, {0x41});
        // The filler after the one source byte shows where the pass stopped writing.
        put(k_addr + 1, Bytes(15, 0xEE));
        xlate_apply_glyph_labels();
        EXPECT_EQ(get(k_addr, c.want.size()), c.want) << c.width << " " << c.text;
        EXPECT_EQ(xlate_state().glyph_pending, c.patched ? 0 : 1) << c.width;
        // A patched label is never written twice within one load.
        put(k_addr, {0x41});
        xlate_apply_glyph_labels();
        // The source byte is back, so a second match would be possible; 0x41 staying in place
        // shows that a finished label is skipped. At width 1 it stays because still nothing fits.
        EXPECT_EQ(get(k_addr, 1), Bytes{0x41}) << c.width;
    }
}

// Six source bytes hold three characters, so D is cut and the 00 goes to offset 6, just past the
// source. Seven bytes also hold three, so AB gets one space and FF FF starts at offset 6. With
// none, the text alone is written and the rest of the source remains. A line feed becomes the code
// 0xFFFE, stored as FE FF.
TEST_F(XlateResident, InPlaceMessagesFitTheirSourceAndEndWithTheirMark) {
    const Bytes six = {1, 2, 3, 4, 5, 6}, seven = {1, 2, 3, 4, 5, 6, 7};
    const struct {
        const char* what;
        Bytes src;
        const char* text;
        const char* term;
        Bytes want;   // from the message's address on
    } cases[] = {
        {"cut to the source", six, "ABCD", "nul", {0x60, 0x82, 0x61, 0x82, 0x62, 0x82, 0x00, 0xEE}},
        {"padded, FF FF", seven, "AB", "ffff", {0x60, 0x82, 0x61, 0x82, 0x40, 0x81, 0xFF, 0xFF, 0xEE}},
        {"no end mark", six, "A", "none", {0x60, 0x82, 3, 4, 5, 6, 0xEE}},
        {"line feed", six, "A\\nB", "nul", {0x60, 0x82, 0xFE, 0xFF, 0x61, 0x82, 0x00}},
        {"nothing fits", {1}, "A", "nul", {1, 0xEE}},
    };
    for (const auto& c : cases) {
        write("a.toml", message_toml(k_addr, to_hex(c.src), c.text, c.term));
        load();
        put(k_addr, c.src);
        put(k_addr + (u32)c.src.size(), Bytes(8, 0xEE));
        xlate_apply_inplace_messages();
        EXPECT_EQ(get(k_addr, c.want.size()), c.want) << c.what;
        EXPECT_EQ(xlate_state().message_pending, 0) << c.what;
        // The one-byte source has no room for a character and its memory is unchanged, yet the
        // message counts as done, unlike a glyph label that is too narrow.
        EXPECT_TRUE(xlate_state().inplace_messages[0].patched) << c.what;
    }
}

TEST_F(XlateResident, SeparatorsTurnALowByteFirstSpaceIntoTheEndCode) {
    // The third separator starts on the window's last byte, so its second byte would fall outside
    // RAM.
    write("a.toml", "[[msg_sep]]\naddr = " + std::to_string(k_addr) + "\n[[msg_sep]]\naddr = " + std::to_string(k_addr + 4) +
                        "\n[[msg_sep]]\naddr = 0x807FFFFF\n");
    load();
    put(k_addr, {0x40, 0x81, 0x00, 0x00, 0x81, 0x40});
    xlate_apply_separators();
    // The space 0x8140 is recognised as 40 81 and becomes FF FF. The pair 81 40 at offset 4 is the
    // same character in the other byte order and is left alone.
    EXPECT_EQ(get(k_addr, 6), (Bytes{0xFF, 0xFF, 0x00, 0x00, 0x81, 0x40}));
    EXPECT_EQ(xlate_state().separator_pending, 2) << "a space stored high byte first, and one leaving RAM, wait";
}

// The hook runs the passes at its first call and every 512th after it:
// a label whose bytes appear later lands at the first pass after that.
TEST_F(XlateResident, APatchLandsAtTheFirstPassAfterItsSourceAppears) {
    write("a.toml", glyph_toml(k_addr, "4142", "OK", 4));
    load();
    CpuContext ctx{};
    ctx.gpr[GPR_SP] = 0x801FFF00;
    // The fixture set the call counter to zero, so this first call runs a pass. It finds no source
    // bytes, and the label stays pending.
    xlate_hook_function_entry(&ctx, 0);
    EXPECT_EQ(xlate_state().glyph_pending, 1);
    put(k_addr, {0x41, 0x42});
    // These 511 calls bring the total to 512, all without a second pass; the call after the loop
    // is the 513th and runs one.
    for (int i = 1; i < 512; ++i) xlate_hook_function_entry(&ctx, 0);
    EXPECT_EQ(get(k_addr, 2), (Bytes{0x41, 0x42})) << "no pass between";
    xlate_hook_function_entry(&ctx, 0);
    EXPECT_EQ(get(k_addr, 4), (Bytes{0x6E, 0x82, 0x6A, 0x82}));
    EXPECT_EQ(xlate_state().glyph_pending, 0);
}

class XlateVram : public XlateFixture {
  protected:
    void SetUp() override {
        XlateFixture::SetUp();
        use_software_vram();
        // The VRAM buffer is static and outlives a test, so the corner these tests use is cleared
        // each time.
        for (i32 y = 0; y < 64; ++y)
            for (i32 x = 0; x < 64; ++x) renderer_poke(x, y, 0);
    }
    // An 8 x 8 patch at (16, 16): expected pixels 1.., replacement 0x100...
    void load_patch() {
        std::string src, rep;
        for (int i = 0; i < 64; ++i) {
            // Both lists are low byte first. Source pixel i is 1 + i; its replacement, bytes i and
            // 1, is 0x100 + i, so pixel 0 goes from 1 to 0x100 and pixel 63 from 64 to 0x13F.
            src += to_hex({u8(1 + i), 0});
            rep += to_hex({u8(i), 1});
        }
        write("a.toml", "[[vram_patch]]\nx = 16\ny = 16\nw = 8\nh = 8\nsrc_hex = \"" + src + "\"\nen_hex = \"" + rep + "\"\n");
        load();
    }
    static void draw_expected() {
        // Pixels run row by row, eight to a row: i = 9 is drawn at (17, 17) with the value 10.
        for (i32 i = 0; i < 64; ++i) renderer_poke(16 + i % 8, 16 + i / 8, u16(1 + i));
    }
    static bool replaced() {
        for (i32 i = 0; i < 64; ++i)
            if (renderer_vram_read(16 + i % 8, 16 + i / 8) != u16(0x100 + i)) return false;
        return true;
    }
};

// The upload must cover the whole patch. A height of 7 misses its last row, and x = 24 is the
// first column to its right; in both cases the pixels match, so the rectangle alone decides.
TEST_F(XlateVram, CoveredPatchesWhosePixelsMatchAreReplaced) {
    load_patch();
    const struct {
        const char* what;
        i32 x, y, w, h;
        bool written;
    } cases[] = {
        {"upload around it", 0, 0, 64, 64, true},
        {"exactly the patch", 16, 16, 8, 8, true},
        {"part of it", 16, 16, 8, 7, false},
        {"beside it", 24, 16, 8, 8, false},
    };
    for (const auto& c : cases) {
        // A successful pass leaves replacement pixels that no longer match, so the source picture
        // is drawn again for each case.
        draw_expected();
        xlate_hook_vram_upload(c.x, c.y, c.w, c.h);
        EXPECT_EQ(replaced(), c.written) << c.what;
    }
    // The same picture again: replaced again.
    draw_expected();
    // VRAM patches have no done mark, unlike the labels in RAM: whenever the matching picture is
    // uploaded again, it is replaced again.
    xlate_hook_vram_upload(0, 0, 64, 64);
    EXPECT_TRUE(replaced());
}

TEST_F(XlateVram, OneDifferingPixelOrApplyingOffWritesNothing) {
    load_patch();
    draw_expected();
    // This is the patch's last pixel, number 63, whose expected value is 64.
    renderer_poke(23, 23, 0x7FFF);
    xlate_hook_vram_upload(0, 0, 64, 64);
    // The first pixel is still 1, so the comparison covers the whole patch before any pixel is
    // written.
    EXPECT_EQ(renderer_vram_read(16, 16), 1);
    renderer_poke(23, 23, 64);
    {
        // The direct call is made with the lock held. The block must end before load("off") below,
        // which takes the same mutex, and a std::mutex cannot be locked twice by one thread.
        const std::lock_guard<std::mutex> hold(xlate_state().lock);
        EXPECT_EQ(xlate_apply_vram_patches(0, 0, 64, 64), 1);
    }
    draw_expected();
    load("off");
    xlate_hook_vram_upload(0, 0, 64, 64);
    // The pixels match again, but a load for "off" keeps no VRAM patches and turns applying off.
    EXPECT_EQ(renderer_vram_read(16, 16), 1);
}
