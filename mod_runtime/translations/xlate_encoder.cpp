// UTF-8 to the game's full-width codes. Decoding is forgiving on purpose: a
// byte that does not start a complete one-, two- or three-byte sequence
// becomes one space (so a four-byte character becomes four), continuation
// bytes are not checked, and every code point the font cannot show ends up
// as the full-width space.
#include "mod_runtime/translations/xlate_text.h"

#include "platform/switches.h"

namespace {

// The punctuation the font has, by ASCII character.
struct Punctuation {
    char ch;
    u16 code;
};
constexpr Punctuation k_punctuation[] = {
    {'!', 0x8149}, {'"', 0x8168}, {'$', 0x8190}, {'%', 0x8193}, {'&', 0x8195}, {'\'', 0x8166},
    {'(', 0x8169}, {')', 0x816A}, {'*', 0x8196}, {'+', 0x817B}, {',', 0x8143}, {'-', 0x817C},
    {'.', 0x8144}, {'/', 0x815E}, {':', 0x8146}, {';', 0x8147}, {'<', 0x8183}, {'=', 0x8181},
    {'>', 0x8184}, {'?', 0x8148}, {'@', 0x8197}, {'[', 0x816D}, {']', 0x816E}, {'_', 0x8151},
};
constexpr u16 k_fullwidth_space = 0x8140;

// One code point from `s` at `*at`, which it advances.
u32 next_code_point(const std::string& s, size_t* at) {
    const size_t i = *at, left = s.size() - i - 1;   // bytes after the lead
    const u8 b = (u8)s[i];
    if (b < 0x80) {
        *at = i + 1;
        return b;
    }
    if ((b & 0xE0) == 0xC0 && left >= 1) {
        *at = i + 2;
        return (u32)(b & 0x1F) << 6 | ((u8)s[i + 1] & 0x3F);
    }
    if ((b & 0xF0) == 0xE0 && left >= 2) {
        *at = i + 3;
        return (u32)(b & 0x0F) << 12 | (u32)((u8)s[i + 1] & 0x3F) << 6 | ((u8)s[i + 2] & 0x3F);
    }
    *at = i + 1;
    return 0x20;
}

void put_code(std::vector<u8>* out, u16 code, bool low_first) {
    const u8 hi = (u8)(code >> 8), lo = (u8)code;
    out->push_back(low_first ? lo : hi);
    out->push_back(low_first ? hi : lo);
}

// The game's control codes, always in this byte order. False when `cp` is
// not one of them.
bool put_control(std::vector<u8>* out, u32 cp, XlateForm form, XlateTerminator term) {
    if (form == XlateForm::glyph) return false;
    if (cp == 0x0D) {
        out->insert(out->end(), {0x10, 0xFC});
    } else if (cp == 0x0C) {
        out->insert(out->end(), {0x30, 0xFC});
    } else if (cp == 0x0A) {
        // A line break only a 0xFFFF-ended string (or a message in place) has.
        if (form == XlateForm::inplace || term == XlateTerminator::ffff) out->insert(out->end(), {0xFE, 0xFF});
    } else {
        return false;
    }
    return true;
}

}  // namespace

u16 xlate_ascii_to_sjis(u32 ch) {
    if (ch >= '0' && ch <= '9') return (u16)(0x824F + (ch - '0'));
    if (ch >= 'A' && ch <= 'Z') return (u16)(0x8260 + (ch - 'A'));
    if (ch >= 'a' && ch <= 'z') return (u16)(0x8281 + (ch - 'a'));
    for (const Punctuation& p : k_punctuation)
        if ((u32)(u8)p.ch == ch) return p.code;
    return k_fullwidth_space;
}

u32 xlate_fold_char(u32 code_point) {
    if (code_point >= 0xFF01 && code_point <= 0xFF5E) return code_point - 0xFEE0;
    if (code_point == 0x3000 || code_point >= 0x7F) return 0x20;
    return code_point;
}

std::vector<u8> xlate_encode_text(const std::string& utf8, XlateForm form, XlateTerminator term) {
    const bool low_first = form != XlateForm::redirect || runtime_switches.xlate_le;
    std::vector<u8> out;
    out.reserve(utf8.size() * 2);
    for (size_t at = 0; at < utf8.size();) {
        const u32 cp = next_code_point(utf8, &at);
        if (!put_control(&out, cp, form, term)) put_code(&out, xlate_ascii_to_sjis(xlate_fold_char(cp)), low_first);
    }
    return out;
}
