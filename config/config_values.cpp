/*
 * Converts configuration text into checked numbers, codes and paths. The helpers in the unnamed
 * namespace supply ASCII case folding, blank tests, file probing and whole-text integer parsing,
 * and the public functions build on them. Output parameters are written only after a value has
 * passed its checks, so a caller's default survives a rejected text. No results are kept between
 * calls; the root search asks the file system again each time it runs.
 */
#include "config/config_values.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include <fmt/format.h>

#include "platform/hex_digit.h"

namespace fs = std::filesystem;

namespace {

bool is_c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

// The loop stops at the end of the shorter text, so the last comparison is true only when both end
// together: ".bin" against ".binx" compares 0 with 'x' and fails.
bool equals_ignore_case(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (lower(*a) != lower(*b)) return false;
    return *a == *b;
}

// A name exists when its status can be read and is anything but "not found".
bool name_exists(const fs::path& p) {
    // The error_code overload keeps an unreadable path from throwing, so the root search can go on
    // to its next candidate.
    std::error_code ec;
    fs::file_status st = fs::status(p, ec);
    return !ec && st.type() != fs::file_type::not_found;
}

// Whole-text base-10 integer with optional leading blanks and sign.
bool parse_decimal_part(const std::string& part, long* out) {
    if (part.empty()) return false;
    // strtol signals overflow through errno but never clears it; a stale ERANGE would reject a
    // good number.
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(part.c_str(), &end, 10);
    if (end == part.c_str() || errno == ERANGE || end != part.c_str() + part.size()) return false;
    *out = v;
    return true;
}

}  // namespace

// Reads like the C library's strtoul in base 16 with a 32-bit unsigned long:
// blanks, a sign (minus negates modulo 2^32), an optional 0x prefix, then
// digits up to the first non-digit; whatever follows is ignored. The range
// check is ours, since unsigned long is 64 bits wide here.
u32 config_parse_hex_field(const std::string& text, const std::string& field) {
    const char* p = text.c_str();
    while (is_c_space(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // The prefix is skipped only when a hex digit follows it. "0xg" therefore keeps its 0 as the
    // number and gives 0 instead of failing.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hex_digit_value(p[2]) >= 0) p += 2;
    u64 value = 0;
    bool any = false, overflow = false;
    for (int d; (d = hex_digit_value(*p)) >= 0; ++p) {
        any = true;
        // After an overflow the digits are still consumed but no longer added, so the 64-bit value
        // cannot wrap back into range; it peaks at 0xFFFFFFFFF.
        if (!overflow) {
            value = value * 16 + (u64)d;
            overflow = value > 0xFFFFFFFFull;
        }
    }
    if (!any || overflow)
        throw std::runtime_error(fmt::format("config field '{}': expected hex string, got '{}' ({})", field, text,
                                             any ? "stoul: out of range" : "stoul: no conversion"));
    // The range check saw the magnitude, before the sign: "-1" gives 0xFFFFFFFF, while
    // "-100000000" has already thrown.
    return negative ? (u32)(0u - (u32)value) : (u32)value;
}

std::string config_strip_image_extension(const std::string& name) {
    // Guards the size - 4 below, which would wrap for a shorter name.
    if (name.size() <= 3) return name;
    const char* tail = name.c_str() + name.size() - 4;
    if (equals_ignore_case(tail, ".bin") || equals_ignore_case(tail, ".exe")) return name.substr(0, name.size() - 4);
    return name;
}

fs::path config_find_project_root(const fs::path& config_path) {
    fs::path dir = fs::absolute(config_path).parent_path();
    // Checked in the configuration's own folder only, and ahead of the markers, so this file wins
    // over a marker in the same folder.
    if (name_exists(dir / "licenses" / "corvane-LICENSE")) return dir;
    static const char* const markers[] = {".gitignore", ".git", "CMakeLists.txt"};
    fs::path c = dir;
    // Tries the starting folder and up to seven parents, nearest first; if none has a marker, the
    // starting folder is the answer.
    for (int level = 0; level < 8; ++level) {
        for (const char* m : markers)
            if (name_exists(c / m)) return c;
        fs::path parent = c.parent_path();
        // The top folder is its own parent, so the walk has nowhere left to go.
        if (parent == c) break;
        c = parent;
    }
    return dir;
}

fs::path config_join_path(const fs::path& root, const std::string& value) { return root / fs::path(value); }

std::string config_lower_ascii(std::string text) {
    for (char& c : text) c = lower(c);
    return text;
}

bool config_parse_resolution(const char* text, i32* out) {
    if (!text || !*text) return false;
    static const struct {
        const char* name;
        i32 code;
    } names[] = {{"native", 1}, {"720p", 720}, {"1080p", 1080}, {"1440p", 1440},
                 {"4k", 2160},  {"5k", 2880},  {"8k", 4320},    {"display", -1}};
    // Names come before digits because the digit scan rejects the letter in "720p"; plain "720"
    // falls through and gives the same code.
    for (const auto& n : names) {
        if (equals_ignore_case(text, n.name)) {
            *out = n.code;
            return true;
        }
    }
    i32 value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + (*p - '0');
        // Checking after each digit keeps the product small: the largest value ever formed is 8640
        // * 10 + 9, so a long run of digits cannot overflow.
        if (value > 8640) return false;
    }
    if (value < 2) return false;
    *out = value;
    return true;
}

bool config_parse_aspect_ratio(const std::string& text, i32* w, i32* h) {
    size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
    long width = 0, height = 0;
    if (!parse_decimal_part(text.substr(0, colon), &width) || !parse_decimal_part(text.substr(colon + 1), &height))
        return false;
    if (width < 1 || width > 99 || height < 1 || height > 99) return false;
    // Cross-multiplied to avoid fractions. 16:9 passes with 48 >= 36 and 288 >= 144; 5:4 fails
    // because 15 < 16.
    if (3 * width < 4 * height || 32 * height < 9 * width) return false;
    *w = (i32)width;
    *h = (i32)height;
    return true;
}

i32 config_parse_pad_mode(const std::string& text, i32 fallback) {
    std::string mode = config_lower_ascii(text);
    if (mode == "analog") return 1;
    if (mode == "digital") return 2;
    if (mode == "hybrid")
        throw std::runtime_error("[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod "
                                 "policy, not a game.toml value. Use \"analog\" or \"digital\" here.");
    return fallback;
}
