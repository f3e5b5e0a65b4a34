// Texture names: validation, the canonical text and the parser.
#include "hd_textures/names/texture_name.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {
// Indexed by TextureName::kind and, below, by TextureName::mode, so the order must follow the enum
// values.
constexpr const char* k_kind_words[] = {"texupload", "texpage"};
constexpr const char* k_mode_words[] = {"P4", "P8", "C16"};

// The stem split at '-' into at most 10 tokens, each NUL-terminated in
// `text`; false for any other count.
struct Tokens {
    char text[TEXTURE_NAME_MAX + 1];
    // These point into text of the same object, so a copied Tokens would still refer to the
    // original; it is passed by reference.
    const char* at[10];
    int count;
};

// The caller must keep stem_len within TEXTURE_NAME_MAX, which leaves room for the NUL. Each dash
// is overwritten with a NUL, so the tokens need no copies. Seven tokens make a C16 name and ten a
// paletted one; an eleventh stops the split before it could be stored.
bool split_stem(const char* name, size_t stem_len, Tokens* t) {
    std::memcpy(t->text, name, stem_len);
    t->text[stem_len] = 0;
    t->count = 0;
    char* p = t->text;
    for (;;) {
        if (t->count == 10) return false;
        t->at[t->count++] = p;
        char* dash = std::strchr(p, '-');
        if (!dash) break;
        *dash = 0;
        p = dash + 1;
    }
    return t->count == 7 || t->count == 10;
}

bool parse_mode(const char* token, TextureName* n) {
    // The marker is joined to the mode word, so "STC16" sets the flag and goes on as "C16". A bare
    // "ST" is not stripped and matches no mode.
    if (std::strlen(token) > 2 && token[0] == 'S' && token[1] == 'T') {
        n->semi_transparent = 1;
        token += 2;
    }
    for (u8 m = 0; m < 3; ++m)
        if (!std::strcmp(token, k_mode_words[m])) {
            n->mode = m;
            return true;
        }
    return false;
}

// The length test comes first because parse_hex64 alone would also accept shorter tokens and extra
// leading zeros.
bool parse_hash16(const char* token, u64* out) {
    return std::strlen(token) == 16 && parse_hex64(token, out);
}

bool parse_palette(const char* first, const char* last, TextureName* n) {
    u32 a = 0, b = 0;
    // The range arrives as two tokens because its own dash was split too: "P0-15" comes in as "P0"
    // and "15".
    if (first[0] != 'P' || !parse_u32(first + 1, &a) || !parse_u32(last, &b)) return false;
    if (a > 255 || b > 255) return false;
    n->palette_first = (u8)a;
    n->palette_last = (u8)b;
    return true;
}

bool parse_tokens(const Tokens& t, TextureName* n) {
    if (!std::strcmp(t.at[0], "texpage")) n->kind = TEXTURE_KIND_PAGE;
    else if (!std::strcmp(t.at[0], "texupload")) n->kind = TEXTURE_KIND_UPLOAD;
    else return false;
    if (!parse_mode(t.at[1], n) || !parse_hash16(t.at[2], &n->texture_hash)) return false;
    const bool paletted = n->mode != TEXTURE_MODE_C16;
    // split_stem accepts either count, and only the mode tells which is right: a paletted name has
    // a palette hash and two range tokens more.
    if (t.count != (paletted ? 10 : 7)) return false;
    // The palette hash shifts the rest by one, so the region size is token 3 for C16 and token 4
    // for paletted modes, where the range follows as tokens 8 and 9.
    int i = 3;
    if (paletted && !parse_hash16(t.at[i++], &n->palette_hash)) return false;
    if (!parse_dimensions(t.at[i], &n->vram_width, &n->vram_height) || !parse_u16(t.at[i + 1], &n->x) ||
        !parse_u16(t.at[i + 2], &n->y) || !parse_dimensions(t.at[i + 3], &n->width, &n->height))
        return false;
    return !paletted || parse_palette(t.at[i + 4], t.at[i + 5], n);
}
}  // namespace

u32 texture_mode_shift(u8 mode) {
    return mode == TEXTURE_MODE_P4 ? 2 : mode == TEXTURE_MODE_P8 ? 1 : 0;
}

bool validate_texture_name(const TextureName& n) {
    if (n.kind > 1 || n.mode > 2 || n.semi_transparent > 1) return false;
    if (n.vram_width < 1 || n.vram_width > 1024 || n.vram_height < 1 || n.vram_height > 512) return false;
    if (!n.width || !n.height) return false;
    // Texels per halfword: x and width must fall on whole halfwords, so a P4 rectangle starts and
    // ends on multiples of 4.
    const u32 align = n.mode == TEXTURE_MODE_P4 ? 4 : n.mode == TEXTURE_MODE_P8 ? 2 : 1;
    if (n.x % align || n.width % align) return false;
    // The region width is in halfwords and the rectangle in texels, so it is scaled first: 64
    // halfwords hold 64 << 2 = 256 P4 texels.
    if ((u32)n.x + n.width > ((u32)n.vram_width << texture_mode_shift(n.mode))) return false;
    if ((u32)n.y + n.height > n.vram_height) return false;
    if (n.kind == TEXTURE_KIND_PAGE) {
        // A page is 256 texels wide in each mode, which takes 64 halfwords in P4, 128 in P8 and
        // 256 in C16.
        const u32 page_width = 256u >> texture_mode_shift(n.mode);
        if (n.vram_height != 256 || n.vram_width != page_width || (u32)n.x + n.width > 256) return false;
    }
    // C16 has no palette, so its palette fields must be zero; otherwise values that never reach
    // the text could differ between records with equal names.
    if (n.mode == TEXTURE_MODE_C16) return !n.palette_hash && !n.palette_first && !n.palette_last;
    if (n.palette_first > n.palette_last) return false;
    return n.mode != TEXTURE_MODE_P4 || n.palette_last < 16;
}

bool format_dump_name(const TextureName& n, char* buf, size_t size) {
    if (!buf || !size || !validate_texture_name(n)) return false;
    const char* marker = n.semi_transparent ? "ST" : "";
    int len;
    if (n.mode == TEXTURE_MODE_C16)
        len = std::snprintf(buf, size, "%s-%s%s-%016" PRIX64 "-%ux%u-%u-%u-%ux%u", k_kind_words[n.kind], marker,
                            k_mode_words[n.mode], n.texture_hash, n.vram_width, n.vram_height, n.x, n.y,
                            n.width, n.height);
    else
        len = std::snprintf(buf, size, "%s-%s%s-%016" PRIX64 "-%016" PRIX64 "-%ux%u-%u-%u-%ux%u-P%u-%u",
                            k_kind_words[n.kind], marker, k_mode_words[n.mode], n.texture_hash,
                            n.palette_hash, n.vram_width, n.vram_height, n.x, n.y, n.width, n.height,
                            n.palette_first, n.palette_last);
    // snprintf returns the full length without the NUL even when it cuts the text short, so a
    // length equal to size already means it did not fit.
    return len > 0 && (size_t)len < size;
}

bool parse_texture_name(const char* name, TextureName* out) {
    if (!name || !out) return false;
    // The bounded length keeps strpbrk and strchr from running on a name with no NUL in the
    // permitted range.
    const size_t len = strnlen(name, TEXTURE_NAME_MAX + 1);
    if (len > TEXTURE_NAME_MAX || std::strpbrk(name, "/\\")) return false;
    const char* dot = std::strchr(name, '.');
    if (dot && !is_replacement_image_name(name)) return false;
    Tokens t;
    if (!split_stem(name, dot ? (size_t)(dot - name) : len, &t)) return false;
    // Zeroed because parse_tokens sets only what the name contains: without the marker or a
    // palette those fields must read 0 to validate.
    TextureName n{};
    if (!parse_tokens(t, &n) || !validate_texture_name(n)) return false;
    *out = n;
    return true;
}
