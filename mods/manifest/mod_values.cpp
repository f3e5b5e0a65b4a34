/*
 * Turns short package texts into checked values, or refuses them. The functions share no changing
 * state and can be called in any order; a failed check comes back as false, zero or an unset valid
 * flag. Encodings travel as small numbers: the position of a name in one table picks the width and
 * the largest value from two others, so the three tables must keep one order.
 */
#include "mods/manifest/mod_values.h"

#include <charconv>

#include "platform/hash_sha256.h"
#include "platform/hex_digit.h"

namespace CorvaneV4 {

namespace {
bool is_id_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A non-empty run of digits within the signed 64-bit range.
bool parse_version_number(std::string_view text, s64& out) {
    if (text.empty()) return false;
    // from_chars would take a leading '-', so the digits are checked first; it then refuses only
    // what overflows, such as 9223372036854775808.
    for (char c : text)
        if (c < '0' || c > '9') return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool mod_is_valid_id(std::string_view text) {
    // With no '.' at either end, "." and ".." cannot be ids, though "a..b" can.
    if (text.empty() || text.size() > 96 || text.front() == '.' || text.back() == '.') return false;
    for (char c : text)
        if (!is_id_byte(c)) return false;
    return true;
}

bool mod_is_safe_relative_path(std::string_view text) {
    if (text.empty() || text.size() > 512 || is_separator(text[0])) return false;
    if (text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == ':') return false;
    // A run of separators counts as one; the text neither starts nor (with
    // the empty-element rule) ends with one.
    size_t start = 0;
    // The bound includes the end of the text: in "a/" the separator skip leaves start at 2, the
    // size, and one more pass finds the empty element and refuses it.
    while (start <= text.size()) {
        size_t end = start;
        while (end < text.size() && !is_separator(text[end])) ++end;
        const std::string_view element = text.substr(start, end - start);
        if (element.empty() || element == "." || element == "..") return false;
        if (end == text.size()) break;
        while (end < text.size() && is_separator(text[end])) ++end;
        start = end;
    }
    return true;
}

SemanticVersion mod_parse_semver(std::string_view text) {
    SemanticVersion v;
    std::string_view core = text;
    // The pre-release is cut off first, so its own dots are not counted: "1.2.0-rc.1" leaves
    // "1.2.0" as the core.
    const size_t dash = text.find('-');
    if (dash != std::string_view::npos) {
        core = text.substr(0, dash);
        v.prerelease = std::string(text.substr(dash + 1));
    }
    const size_t dot1 = core.find('.');
    if (dot1 == std::string_view::npos) return v;
    const size_t dot2 = core.find('.', dot1 + 1);
    if (dot2 == std::string_view::npos) return v;
    // A third '.' (1.2.3.4, or a lone one after the patch) is refused.
    if (core.find('.', dot2 + 1) != std::string_view::npos) return v;
    // Parsing stops at the first bad number, so an invalid result may have some parts filled; read
    // them only when valid is set.
    v.valid = parse_version_number(core.substr(0, dot1), v.major) &&
              parse_version_number(core.substr(dot1 + 1, dot2 - dot1 - 1), v.minor) &&
              parse_version_number(core.substr(dot2 + 1), v.patch);
    return v;
}

bool mod_is_web_url(std::string_view text) { return text.starts_with("https://") || text.starts_with("http://"); }

bool mod_parse_hex_bytes(std::string_view text, std::vector<u8>& bytes) {
    bytes.clear();
    // high is -1 between pairs, else the first digit of an open pair. For "3 c" it holds 3, then 3
    // << 4 | 12 gives 0x3C.
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '_') continue;
        const int nibble = hex_digit_value(c);
        if (nibble < 0) return false;
        if (high < 0) {
            high = nibble;
        } else {
            bytes.push_back(u8(high << 4 | nibble));
            high = -1;
        }
    }
    return high < 0;
}

bool mod_is_sha256_text(std::string_view text) {
    // Upper case is refused, which leaves one spelling per digest and lets digests be compared as
    // plain text.
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string mod_sha256_hex(const std::vector<u8>& bytes) {
    u8 digest[32];
    sha256_compute(bytes.data(), bytes.size(), digest);
    return sha256_hex(digest);
}

bool mod_parse_encoding(std::string_view text, i32& encoding) {
    static constexpr std::string_view k_names[] = {"u8", "u16le", "u32le", "mips_lui_ori_u32"};
    for (i32 i = 0; i < 4; ++i)
        if (text == k_names[i]) {
            encoding = i;
            return true;
        }
    return false;
}

u32 mod_encoding_width(i32 encoding) {
    static constexpr u32 k_widths[] = {1, 2, 4, 8};
    return encoding >= 0 && encoding < 4 ? k_widths[encoding] : 0;
}

u64 mod_encoding_max(i32 encoding) {
    // The LUI/ORI pair covers 8 bytes but carries two 16-bit halves, hence the 32-bit maximum.
    static constexpr u64 k_max[] = {0xFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    return encoding >= 0 && encoding < 4 ? k_max[encoding] : 0;
}

bool mod_is_linked_lui_ori(const u8* bytes) {
    const u32 lui = u32(bytes[0]) | u32(bytes[1]) << 8 | u32(bytes[2]) << 16 | u32(bytes[3]) << 24;
    const u32 ori = u32(bytes[4]) | u32(bytes[5]) << 8 | u32(bytes[6]) << 16 | u32(bytes[7]) << 24;
    // r is the register LUI writes. The words 0x3C088001 and 0x35081234 pass: opcodes 0x0F and
    // 0x0D, with register 8 as r and as both registers of ORI.
    const u32 r = lui >> 16 & 31;
    return lui >> 26 == 0x0F && (lui >> 21 & 31) == 0 && r != 0 && ori >> 26 == 0x0D && (ori >> 21 & 31) == r &&
           (ori >> 16 & 31) == r;
}

bool mod_parse_integer_text(std::string_view text, s64& value) {
    s64 parsed = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    // Only the plain rendering counts: this refuses "-0", "05" and the like.
    char rendered[24];
    // The longest rendering, that of the lowest s64, takes 20 characters, so the 24-byte buffer is
    // enough.
    auto [rend, rec] = std::to_chars(rendered, rendered + sizeof rendered, parsed);
    if (rec != std::errc() || std::string_view(rendered, size_t(rend - rendered)) != text) return false;
    value = parsed;
    return true;
}

bool mod_parse_channel(std::string_view text, i32& channel) {
    static constexpr std::string_view k_names[] = {"stable", "experimental", "developer"};
    for (i32 i = 0; i < 3; ++i)
        if (text == k_names[i]) {
            channel = i;
            return true;
        }
    return false;
}

}  // namespace CorvaneV4
