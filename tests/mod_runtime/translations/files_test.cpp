// The translation files: the hex rules, the text key, and what a load keeps
// of each kind of element for a language, with its summary line.
#include "tests/mod_runtime/translations/xlate_fixture.h"

using namespace xlate_test;

namespace {

// Looks an entry up by the same key the loader files it under, from raw source bytes and not from
// their hex. The pointer goes into the live table, and a load rebuilds that table, so look the
// entry up again after each load.
const XlateEntry* find_entry(const std::vector<u8>& src) {
    const auto& e = xlate_state().entries;
    const auto it = e.find(xlate_text_key(src.data(), src.size()));
    return it == e.end() ? nullptr : &it->second;
}

// Builds one patch whose source and replacement are the same pixels, so it tests whether a
// rectangle is accepted, not what gets drawn. A pixel is four hex digits, low byte first: "0100"
// is the value 1, and a 2 x 1 patch carries "01000100". A width or height of zero gives empty hex.
// Passing another lang_key leaves the patch with no English pixels.
std::string vram_patch_toml(int x, int y, int w, int h, const std::string& lang_key = "en_hex") {
    std::string pixels;
    for (int i = 0; i < w * h; ++i) pixels += "0100";
    return "[[vram_patch]]\nx = " + std::to_string(x) + "\ny = " + std::to_string(y) + "\nw = " + std::to_string(w) +
           "\nh = " + std::to_string(h) + "\nsrc_hex = \"" + pixels + "\"\n" + lang_key + " = \"" + pixels + "\"\n\n";
}

}  // namespace

// Both decoders run over one table because pixels are the decoded bytes taken two at a time. A bad
// character inside a pair empties the whole result, even after good pairs, while a single
// character left over at the end is just dropped.
TEST(XlateHex, BytesAndPixelsFollowThePairRules) {
    const struct {
        const char* hex;
        std::vector<u8> bytes;
        std::vector<u16> pixels;
    } cases[] = {
        {"82a082a2", {0x82, 0xA0, 0x82, 0xA2}, {0xA082, 0xA282}},
        {"82A082a", {0x82, 0xA0, 0x82}, {}},   // the odd digit is ignored; three bytes make no pixels
        {"82a0z", {0x82, 0xA0}, {0xA082}},     // so is an odd character that is no digit
        {"82 a0", {}, {}},                     // a space inside a pair
        {"0x82", {}, {}},                      // no prefix
        {"a", {}, {}},
        {"", {}, {}},
        {"ff7f", {0xFF, 0x7F}, {0x7FFF}},      // pixels low byte first
    };
    for (const auto& c : cases) {
        EXPECT_EQ(xlate_hex_to_bytes(c.hex), c.bytes) << c.hex;
        EXPECT_EQ(xlate_hex_to_pixels(c.hex), c.pixels) << c.hex;
    }
}

// The other tests find entries through xlate_text_key itself, so they would still pass if the key
// changed; this one pins its values. Null with length 0 gives back the start value.
TEST(XlateHex, TheKeyIsFnv1aFromItsOwnStartValue) {
    EXPECT_EQ(xlate_text_key(nullptr, 0), 0x14650FB0739D0383ull);
    const u8 one = 0x41;
    // The byte is mixed in by exclusive or before the multiplication; the other order would give a
    // different key.
    EXPECT_EQ(xlate_text_key(&one, 1), (0x14650FB0739D0383ull ^ 0x41) * 0x100000001B3ull);
}

class XlateFiles : public XlateFixture {};

TEST_F(XlateFiles, AnEntryIsKeptUnderItsSourceBytesWithItsEndMark) {
    // Of the five elements two are kept. "82a082a" loses its odd digit and stays as three bytes,
    // "82 a0" decodes to nothing, "8140" has an empty text, and the last has no source.
    write("a.toml", entry_toml("82a082a2", "Hi") + entry_toml("82a082a", "Three") + entry_toml("82 a0", "Never") +
                        entry_toml("8140", "") + "[[entry]]\nen = \"no source\"\n");
    EXPECT_EQ(load(), summary(2, 0, 0, 0, 1, "en", true));
    const XlateEntry* hi = find_entry({0x82, 0xA0, 0x82, 0xA2});
    ASSERT_NE(hi, nullptr);
    EXPECT_EQ(hi->text, "Hi");
    // No term was given, and nul is the default.
    EXPECT_EQ(hi->term, XlateTerminator::nul);
    ASSERT_NE(find_entry({0x82, 0xA0, 0x82}), nullptr);
    EXPECT_EQ(xlate_state().entries.size(), 2u);
    // An entry becomes an in-place message as well when it has a ram_addr, and none here has one.
    EXPECT_TRUE(xlate_state().inplace_messages.empty());
}

// The chosen language's text comes first, with English as the fallback when its key is absent. The
// term is matched as a whole word: "FFFF" is taken, but the mixed-case "Ffff" and the number 7
// both fall back to nul.
TEST_F(XlateFiles, TextAndEndMarkFollowTheLanguageAndTermRules) {
    write("a.toml",
          "[[entry]]\nsrc_hex = \"01\"\nen = \"english\"\nfr = \"francais\"\nterm = \"FFFF\"\n"
          "[[entry]]\nsrc_hex = \"02\"\nen = \"english\"\nterm = \"Ffff\"\n"
          "[[entry]]\nsrc_hex = \"03\"\nen = \"english\"\nfr = 5\n"   // the language's key of another type: no text
          "[[entry]]\nsrc_hex = \"04\"\nen = \"english\"\nterm = \"none\"\nram_addr = 0x80010000\n"
          "[[entry]]\nsrc_hex = \"05\"\nen = \"english\"\nterm = 7\n");
    // Source 04 counts twice, as one of the four entries and as the one message, because its
    // ram_addr adds it to the second table without taking it out of the first.
    EXPECT_EQ(load("fr"), summary(4, 0, 0, 1, 1, "fr", true));
    const struct {
        u8 src;
        const char* text;
        XlateTerminator term;
    } kept[] = {{1, "francais", XlateTerminator::ffff},
                {2, "english", XlateTerminator::nul},
                {4, "english", XlateTerminator::none},
                {5, "english", XlateTerminator::nul}};
    for (const auto& k : kept) {
        const XlateEntry* e = find_entry({k.src});
        ASSERT_NE(e, nullptr) << int(k.src);
        EXPECT_EQ(e->text, k.text) << int(k.src);
        EXPECT_EQ(e->term, k.term) << int(k.src);
    }
    // A French key of the wrong type blocks the English fallback, so source 03 is dropped, whereas
    // source 02, with no French key at all, keeps its English text.
    EXPECT_EQ(find_entry({3}), nullptr);
    ASSERT_EQ(xlate_state().inplace_messages.size(), 1u);
    EXPECT_EQ(xlate_state().inplace_messages[0].ram_addr, 0x80010000u);
    EXPECT_EQ(xlate_state().message_pending, 1);
}

// Two files give the same source bytes, so the second one read replaces the first in the table.
TEST_F(XlateFiles, ALaterFileWinsAndBothEntriesCount) {
    write("one.toml", entry_toml("4142", "first"));
    write("two.toml", entry_toml("4142", "second"));
    write("notes.txt", entry_toml("4343", "not a translation file"));
    // A folder whose name ends in .toml must be neither opened nor counted as a file.
    fs::create_directories(dir_ / "sub.toml");
    // The listing's own order decides.
    std::string last;
    // The standard leaves the order of directory_iterator open, so the expected winner is found by
    // the same walk instead of being assumed. The regular-file test keeps "sub" from being taken
    // as the last name.
    for (const fs::directory_entry& e : fs::directory_iterator(dir_))
        if (e.path().extension() == ".toml" && e.is_regular_file()) last = e.path().stem().string();
    // The summary counts elements read, hence 2, while the table ends with a single key.
    EXPECT_EQ(load(), summary(2, 0, 0, 0, 2, "en", true));
    const XlateEntry* e = find_entry({0x41, 0x42});
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->text, last == "one" ? "first" : "second");
    EXPECT_EQ(xlate_state().entries.size(), 1u);
}

TEST_F(XlateFiles, LanguagesThatKeepTheGameTextReadEntriesOnly) {
    // One element of each kind, all of them valid, so whatever is missing after a load was left
    // out because of the language.
    const std::string all = "[[entry]]\nsrc_hex = \"4142\"\njp = \"x\"\nen = \"y\"\n"
                            "[[glyph_label]]\naddr = 0x80010000\nsrc_hex = \"4142\"\nen = \"AB\"\n"
                            "[[msg_sep]]\naddr = 0x80010010\n" +
                            vram_patch_toml(0, 0, 2, 1);
    write("a.toml", all);
    for (const char* lang : {"jp", "off", ""}) {
        // The entry is still read and counted, but the other tables stay empty and applying stays
        // off.
        EXPECT_EQ(load(lang), summary(1, 0, 0, 0, 1, lang, false)) << lang;
        EXPECT_EQ(xlate_state().entries.size(), 1u);
        EXPECT_TRUE(xlate_state().glyph_labels.empty() && xlate_state().separators.empty() &&
                    xlate_state().vram_patches.empty());
        EXPECT_FALSE(xlate_state().apply);
    }
    // The same file under "en" fills all the tables. The summary line has no count for separators,
    // so they are checked through the state below.
    EXPECT_EQ(load("en"), summary(1, 1, 1, 0, 1, "en", true));
    EXPECT_EQ(xlate_state().separators.size(), 1u);
    EXPECT_EQ(xlate_state().separator_pending, 1);
    EXPECT_EQ(xlate_state().glyph_pending, 1);
    EXPECT_EQ(xlate_state().vram_patch_count, 1);
}

// VRAM is 1024 x 512 pixels and a patch may touch the far edge but not cross it: 1000 + 24 = 1024
// is kept and 1000 + 25 = 1025 is not; likewise row 511 takes a height of 1 but not 2. The
// replacement must hold exactly w * h pixels, so for a 2 x 1 patch both three bytes and four
// pixels are refused.
TEST_F(XlateFiles, VramPatchesNeedTheirRectangleInsideVramAndAllTheirPixels) {
    const struct {
        std::string toml;
        bool kept;
    } cases[] = {
        {vram_patch_toml(1000, 0, 25, 1), false},
        {vram_patch_toml(1000, 0, 24, 1), true},   // x + w = 1024
        {vram_patch_toml(0, 511, 1, 1), true},
        {vram_patch_toml(0, 511, 1, 2), false},
        {vram_patch_toml(-1, 0, 1, 1), false},
        {vram_patch_toml(0, 0, 0, 1), false},
        {vram_patch_toml(0, 0, 2, 2, "fr_hex"), false},   // no pixels for this language
        {"[[vram_patch]]\nx = 0\ny = 0\nw = 2\nh = 1\nsrc_hex = \"01000200\"\nen_hex = \"010002\"\n", false},
        {"[[vram_patch]]\nx = 0\ny = 0\nw = 2\nh = 1\nsrc_hex = \"01000200\"\nen_hex = \"0100020003000400\"\n", false},
        {"[[vram_patch]]\nw = 1\nh = 1\nsrc_hex = \"0100\"\nen_hex = \"0200\"\n", false},   // x and y default to -1
        {"[[vram_patch]]\nx = 4294967296\ny = 0\nw = 1\nh = 1\nsrc_hex = \"0100\"\nen_hex = \"0200\"\n", true},   // low 32 bits
    };
    for (const auto& c : cases) {
        // Writing the file again replaces its text, and the load starts from empty tables, so a
        // patch kept in one case does not carry into the next.
        write("a.toml", c.toml);
        load();
        EXPECT_EQ(xlate_state().vram_patches.size(), c.kept ? 1u : 0u) << c.toml;
    }
    // Source, English and French pixels all differ here, so the checks below can tell which list
    // went where.
    write("a.toml", "[[vram_patch]]\nx = 3\ny = 4\nw = 2\nh = 1\nsrc_hex = \"01000200\"\nen_hex = \"0300ff7f\"\n"
                    "fr_hex = \"05000600\"\n");
    load("fr");
    ASSERT_EQ(xlate_state().vram_patches.size(), 1u);
    const VramPatch& p = xlate_state().vram_patches[0];
    EXPECT_EQ((std::vector<i32>{p.x, p.y, p.w, p.h}), (std::vector<i32>{3, 4, 2, 1}));
    EXPECT_EQ(p.expected, (std::vector<u16>{1, 2}));
    // French was loaded, so the replacement is 5, 6 and not the English 3, 0x7FFF.
    EXPECT_EQ(p.replacement, (std::vector<u16>{5, 6}));
}

// A label needs a nonzero address, a text, and a width no smaller than its source in bytes;
// without a width it takes the source length, 3 for "414243". A separator needs a nonzero numeric
// address, so the quoted one is dropped.
TEST_F(XlateFiles, GlyphLabelsAndSeparatorsNeedAnAddressAndRoom) {
    write("a.toml",
          "[[glyph_label]]\naddr = 0x80010000\nsrc_hex = \"414243\"\nen = \"OK\"\n"              // width 3
          "[[glyph_label]]\naddr = 0x80010000\nsrc_hex = \"414243\"\nen = \"OK\"\nwidth = 8\n"
          "[[glyph_label]]\naddr = 0x80010000\nsrc_hex = \"414243\"\nen = \"OK\"\nwidth = 2\n"   // narrower than its source
          "[[glyph_label]]\naddr = 0\nsrc_hex = \"41\"\nen = \"OK\"\n"
          "[[glyph_label]]\nsrc_hex = \"41\"\nen = \"OK\"\n"
          "[[glyph_label]]\naddr = 0x80010000\nsrc_hex = \"41\"\n"
          "[[msg_sep]]\naddr = 0\n[[msg_sep]]\naddr = \"0x80010000\"\n[[msg_sep]]\naddr = 0x80010002\n");
    EXPECT_EQ(load(), summary(0, 2, 0, 0, 1, "en", true));
    const auto& g = xlate_state().glyph_labels;
    // Both kept labels share one address: labels form a list in file order, with no merging by
    // address.
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0].width, 3u);
    EXPECT_EQ(g[1].width, 8u);
    EXPECT_EQ(g[0].src, (std::vector<u8>{0x41, 0x42, 0x43}));
    ASSERT_EQ(xlate_state().separators.size(), 1u);
    EXPECT_EQ(xlate_state().separators[0].addr, 0x80010002u);
}

TEST_F(XlateFiles, FoldersWithoutFilesLoadNothing) {
    // An empty folder still prints its line, with zero files. With nothing loaded, applying is off
    // even for "en".
    EXPECT_EQ(load(), summary(0, 0, 0, 0, 0, "en", false));
    write("broken.toml", "[[entry]\nsrc_hex = ");
    write("table.toml", "entry = \"not an array\"\nglyph_label = 1\n");
    // The length is given because the text is raw bytes: two that are not valid UTF-8, nine for
    // the header and one line feed make 12.
    write("binary.toml", std::string("\xff\xfe[[entry]]\n", 12));
    // A file that parses counts as a file even when its keys have the wrong type and give no
    // elements.
    EXPECT_EQ(load(), summary(0, 0, 0, 0, 1, "en", false));   // only the second parses
    // No folder at all: applying off and no line.
    xlate_state().apply = true;
    fs::remove_all(dir_);
    EXPECT_EQ(load(), "");
    EXPECT_FALSE(xlate_state().apply);
    xlate_state().dir.clear();
    EXPECT_EQ(load(), "");
}

TEST_F(XlateFiles, AnElementThatIsNoTableRaisesWithWhatWasReadKept) {
    // This first load leaves a glyph label and applying on, so the failing load below has old
    // state to clear or to keep.
    write("a.toml", entry_toml("4142", "kept") + "[[glyph_label]]\naddr = 0x80010000\nsrc_hex = \"41\"\nen = \"A\"\n");
    load();
    ASSERT_TRUE(xlate_state().apply);
    write("a.toml", "entry = [{src_hex = \"4142\", en = \"kept\"}, 5, {src_hex = \"4343\", en = \"never\"}]\n");
    XlateState& s = xlate_state();
    {
        const std::lock_guard<std::mutex> hold(s.lock);
        // Called directly and not through load(), which would leave its capture of stderr open if
        // the call threw. The caller must hold the lock, and the guard lets it go when the
        // exception leaves the block.
        EXPECT_THROW(xlate_load(), std::exception);
    }
    // Elements are stored as they are read: the first is in before the 5 raises, and the third is
    // never reached.
    EXPECT_EQ(s.entries.size(), 1u);
    EXPECT_NE(find_entry({0x41, 0x42}), nullptr);
    // The label from the earlier load is gone, so the tables are emptied before the file's
    // elements are read.
    EXPECT_TRUE(s.glyph_labels.empty());
    EXPECT_EQ(s.glyph_pending, 0);
    EXPECT_TRUE(s.apply) << "applying keeps its value";
}
