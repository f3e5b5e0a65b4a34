// Texture names of the config.yaml texture packs. A replacement image and a
// dumped texture are both named by what the texture is in VRAM: kind, colour
// mode, hashes of texels and palette, the VRAM region and the texel
// rectangle inside it, e.g.
//   texupload-P4-<16 hex>-<16 hex>-64x256-0-0-256x256-P0-15.png
//   texpage-STC16-<16 hex>-256x256-0-0-256x256.png
// Two names denote the same texture when their canonical texts (the output
// of format_dump_name) are equal.
#pragma once
#include "platform/types.h"

#include <cstddef>

enum : u8 { TEXTURE_KIND_UPLOAD = 0, TEXTURE_KIND_PAGE = 1 };
enum : u8 { TEXTURE_MODE_P4 = 0, TEXTURE_MODE_P8 = 1, TEXTURE_MODE_C16 = 2 };

constexpr size_t TEXTURE_NAME_MAX = 192;   // bytes, extension and NUL included

struct TextureName {
    u64 texture_hash;      // XXH3-64 of the texture's VRAM halfwords
    u64 palette_hash;      // XXH3-64 of the palette halfwords used; 0 for C16
    u16 vram_width;        // the VRAM region, in halfwords (1..1024)
    u16 vram_height;       // in rows (1..512)
    u16 x, y;              // texel rectangle inside the region (x in texels)
    u16 width, height;     // in texels and rows, nonzero
    u8 kind;               // TEXTURE_KIND_*
    u8 mode;               // TEXTURE_MODE_*
    u8 semi_transparent;   // 1: the "ST" marker
    u8 palette_first;      // hashed palette index range
    u8 palette_last;
};

// Texels per halfword as a shift: 2 for P4, 1 for P8, 0 for C16.
u32 texture_mode_shift(u8 mode);

// Parses a file name without folders (extension optional). False, with
// *out untouched, for anything not a valid name.
bool parse_texture_name(const char* name, TextureName* out);
bool validate_texture_name(const TextureName& name);
// The canonical text into buf; false when the record does not validate or
// the text with its NUL does not fit `size` bytes.
bool format_dump_name(const TextureName& name, char* buf, size_t size);
// True when the path's extension (from the last '.' of its last component,
// in any letter case) is .png, .jpg, .jpeg or .webp.
bool is_replacement_image_name(const char* path);

// Token parsers shared with the config.yaml reader; each takes the whole
// NUL-terminated token and leaves the output untouched on failure.
bool parse_hex64(const char* token, u64* out);          // hex digits, any case
bool parse_u16(const char* token, u16* out);            // decimal, no sign
bool parse_u32(const char* token, u32* out);
bool parse_dimensions(const char* token, u16* w, u16* h);   // "WxH", both nonzero
