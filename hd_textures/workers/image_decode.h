// Replacement image decoding: PNG, JPEG and WebP (told apart by their
// signatures, never by the file name) into RGBA8, within fixed limits: at
// most 64 MiB encoded, 8192 pixels a side, 16,777,216 texels, and an RGBA
// size within the caller's budget.
#pragma once
#include "platform/types.h"

#include <cstddef>
#include <string>
#include <vector>

constexpr u64 TEXTURE_IMAGE_MAX_BYTES = 64ull * 1024 * 1024;

enum : u32 { TEXTURE_IMAGE_PNG = 0, TEXTURE_IMAGE_JPEG = 1, TEXTURE_IMAGE_WEBP = 2 };

struct TextureImageInfo {
    u32 width, height;
    u32 format;   // TEXTURE_IMAGE_*
};

struct RgbaImage {
    u32 width = 0, height = 0;
    std::vector<u8> rgba;   // rows top to bottom, width x 4 bytes each
};

// The header only: format, size and the limits. False with the reason.
bool probe_texture_image(const u8* bytes, size_t size, u64 budget, TextureImageInfo* info, std::string* error);
// The whole image; both outputs are cleared first. False with the reason.
bool decode_texture_image(const u8* bytes, size_t size, u64 budget, RgbaImage* image, std::string* error);
