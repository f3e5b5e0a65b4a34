// The token parsers of texture names and config.yaml values, and the
// extension test for replacement images.
#include "hd_textures/names/texture_name.h"

#include <cstring>

#include "platform/hex_digit.h"

namespace {
// Decimal digits from `token` up to `end` (or its NUL when end is null).
bool parse_decimal(const char* token, const char* end, u64 limit, u64* out) {
    if (!token || token == end || !*token) return false;
    u64 v = 0;
    for (const char* p = token; end ? p < end : *p != 0; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (u64)(*p - '0');
        if (v > limit) return false;
    }
    *out = v;
    return true;
}

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }
}  // namespace

bool parse_hex64(const char* token, u64* out) {
    if (!token || !*token) return false;
    while (*token == '0' && token[1]) ++token;   // leading zeros count for nothing
    u64 v = 0;
    int digits = 0;
    for (const char* p = token; *p; ++p) {
        const int d = hex_digit_value(*p);
        if (d < 0 || ++digits > 16) return false;
        v = v << 4 | (u64)d;
    }
    *out = v;
    return true;
}

bool parse_u16(const char* token, u16* out) {
    u64 v = 0;
    if (!parse_decimal(token, nullptr, 65535, &v)) return false;
    *out = (u16)v;
    return true;
}

bool parse_u32(const char* token, u32* out) {
    u64 v = 0;
    if (!parse_decimal(token, nullptr, 4294967295u, &v)) return false;
    *out = (u32)v;
    return true;
}

bool parse_dimensions(const char* token, u16* w, u16* h) {
    if (!token) return false;
    const char* x = std::strchr(token, 'x');
    u64 a = 0, b = 0;
    if (!x || !parse_decimal(token, x, 65535, &a) || !parse_decimal(x + 1, nullptr, 65535, &b) || !a || !b)
        return false;
    *w = (u16)a;
    *h = (u16)b;
    return true;
}

bool is_replacement_image_name(const char* path) {
    if (!path) return false;
    const char* last = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/') last = p + 1;
    const char* dot = std::strrchr(last, '.');
    // A name that is only ".png" is a hidden file without an extension.
    if (!dot || dot == last || std::strlen(dot) > 5) return false;
    if (std::strcmp(last, "..") == 0) return false;
    char ext[6] = {};
    for (size_t i = 0; dot[i]; ++i) ext[i] = lower_ascii(dot[i]);
    return !std::strcmp(ext, ".png") || !std::strcmp(ext, ".jpg") || !std::strcmp(ext, ".jpeg") ||
           !std::strcmp(ext, ".webp");
}
