// The game text encoder: the three forms, their byte orders and control
// codes, the forgiving UTF-8 decoding, and every mapped code checked against
// the Shift-JIS (cp932) table of Python's codecs.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mod_runtime/translations/xlate_text.h"
#include "platform/switches.h"
#include "tests/support/run_program.h"
#include "tests/support/test_paths.h"

namespace {

using Bytes = std::vector<u8>;
constexpr XlateTerminator NUL = XlateTerminator::nul, FFFF = XlateTerminator::ffff;

class XlateEncoder : public testing::Test {
  protected:
    // The switch is global to the process, so a test that turns it on would otherwise change the
    // byte order for the tests after it.
    void TearDown() override { runtime_switches.xlate_le = false; }
};

}  // namespace

TEST_F(XlateEncoder, FormsWriteTheirOwnByteOrder) {
    // "H" is 0x8267 and "i" is 0x8289. Only the redirect form follows the switch: high byte first
    // when off, low byte first when on. The other two write the low byte first either way.
    const struct {
        bool le;
        XlateForm form;
        Bytes want;
    } cases[] = {
        {false, XlateForm::redirect, {0x82, 0x67, 0x82, 0x89}},
        {true, XlateForm::redirect, {0x67, 0x82, 0x89, 0x82}},
        {false, XlateForm::inplace, {0x67, 0x82, 0x89, 0x82}},
        {true, XlateForm::inplace, {0x67, 0x82, 0x89, 0x82}},
        {false, XlateForm::glyph, {0x67, 0x82, 0x89, 0x82}},
        {true, XlateForm::glyph, {0x67, 0x82, 0x89, 0x82}},
    };
    for (const auto& c : cases) {
        runtime_switches.xlate_le = c.le;
        EXPECT_EQ(xlate_encode_text("Hi", c.form, NUL), c.want) << c.le << " " << int(c.form);
    }
}

TEST_F(XlateEncoder, DecodingIsForgivingAndUnknownCharactersBecomeSpaces) {
    // A well-formed two-byte sequence is one unknown character and gives one space. Bytes that
    // form no accepted sequence count singly, so the four-byte sequence gives four spaces and the
    // cut one two.
    const struct {
        const char* what;
        std::string text;
        Bytes want;   // redirect form, high byte first
    } cases[] = {
        {"full-width A", "\xEF\xBC\xA1", {0x82, 0x60}},
        {"e acute", "\xC3\xA9", {0x81, 0x40}},
        {"four-byte sequence", "\xF0\x9F\x98\x80", {0x81, 0x40, 0x81, 0x40, 0x81, 0x40, 0x81, 0x40}},
        {"lone lead at the end", "A\xC3", {0x82, 0x60, 0x81, 0x40}},
        {"cut three-byte sequence", "\xE3\x80", {0x81, 0x40, 0x81, 0x40}},
        {"ideographic space", "\xE3\x80\x80", {0x81, 0x40}},
        {"number sign", "#", {0x81, 0x40}},
        {"digits and case", "0a", {0x82, 0x4F, 0x82, 0x81}},
        {"delete", "\x7F", {0x81, 0x40}},
        {"tab", "\t", {0x81, 0x40}},
    };
    for (const auto& c : cases) EXPECT_EQ(xlate_encode_text(c.text, XlateForm::redirect, NUL), c.want) << c.what;
    // Full-width forms lie 0xFEE0 above ASCII: 0xFF21 - 0xFEE0 = 0x41, "A". 0xFF5F is just past
    // that block and folds to a space.
    EXPECT_EQ(xlate_fold_char(0xFF21), 0x41u);
    EXPECT_EQ(xlate_fold_char(0xFF5F), 0x20u);
    EXPECT_EQ(xlate_ascii_to_sjis(' '), 0x8140);
}

TEST_F(XlateEncoder, ControlCharactersPerForm) {
    // "\r" becomes 10 FC and "\f" 30 FC, except in the glyph form, where all three turn into
    // spaces. "\n" becomes FE FF in place, but in the redirect form only with the FFFF terminator;
    // with the others it writes nothing.
    const struct {
        XlateForm form;
        XlateTerminator term;
        Bytes want;   // "\r\f\n" between A and B
    } cases[] = {
        {XlateForm::redirect, NUL, {0x82, 0x60, 0x10, 0xFC, 0x30, 0xFC, 0x82, 0x61}},
        {XlateForm::redirect, XlateTerminator::none, {0x82, 0x60, 0x10, 0xFC, 0x30, 0xFC, 0x82, 0x61}},
        {XlateForm::redirect, FFFF, {0x82, 0x60, 0x10, 0xFC, 0x30, 0xFC, 0xFE, 0xFF, 0x82, 0x61}},
        {XlateForm::inplace, NUL, {0x60, 0x82, 0x10, 0xFC, 0x30, 0xFC, 0xFE, 0xFF, 0x61, 0x82}},
        {XlateForm::glyph, FFFF, {0x60, 0x82, 0x40, 0x81, 0x40, 0x81, 0x40, 0x81, 0x61, 0x82}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(xlate_encode_text("A\r\f\nB", c.form, c.term), c.want) << int(c.form) << " " << int(c.term);
    // The control codes keep their order whatever the switch says.
    runtime_switches.xlate_le = true;
    EXPECT_EQ(xlate_encode_text("\r\n", XlateForm::redirect, FFFF), (Bytes{0x10, 0xFC, 0xFE, 0xFF}));
}

// Every code the table gives decodes in cp932 to the character's full-width
// form, except the two typographic quotes the font uses for " and '.
TEST_F(XlateEncoder, EveryMappedCodeIsTheFullWidthCharacter) {
    if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "python3 is not installed";
    std::string list;
    // Covers the 94 printable characters after the space. Those mapped to the space code, such as
    // "#", have no code of their own to compare and are left out.
    for (u32 c = 0x21; c < 0x7F; ++c) {
        const u16 code = xlate_ascii_to_sjis(c);
        if (code == 0x8140) continue;
        char item[32];
        std::snprintf(item, sizeof item, "(%u,%u),", c, code);
        list += item;
    }
    // Splits each code into high and low byte, decodes the pair and compares it with the character
    // 0xFEE0 higher: for "A", 0x8260 must decode to U+FF21.
    const std::string script =
        "import sys\n"
        "bad = [(c, hex(k)) for c, k in [" + list + "]\n"
        "       if bytes([k >> 8, k & 255]).decode('cp932') != {34: '\\u201d', 39: '\\u2019'}.get(c, chr(c + 0xFEE0))]\n"
        "space = bytes([0x81, 0x40]).decode('cp932') == '\\u3000'\n"
        "print('count', len([" + list + "]), 'bad', bad, 'space', space)\n";
    const std::string file = test_temp_dir("xlate-cp932") + "/check.py";
    std::ofstream(file) << script;
    const std::string out = run_shell_capture("/usr/bin/python3 " + file);
    // The count keeps an empty list from passing as "nothing bad": 86 of the 94 characters must be
    // mapped, so a lost or added mapping fails too.
    EXPECT_EQ(out, "count 86 bad [] space True\n");
}
