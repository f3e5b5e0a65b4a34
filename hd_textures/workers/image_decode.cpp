/*
 * Turns an encoded PNG, JPEG or WebP file in memory into RGBA pixels, four bytes each. The probe
 * recognises the format from the leading bytes, reads the size from the header and checks it
 * against the limits; decoding starts only once that has passed, so an oversized image is refused
 * before its pixel buffer is allocated. WebP goes through libwebp, the other two through
 * stb_image.
 */
#include "hd_textures/workers/image_decode.h"

#include <cstring>
#include <new>
#include <stb_image.h>
#include <webp/decode.h>

namespace {
constexpr u32 k_max_side = 8192;
// 16,777,216 texels, or 64 MiB as RGBA. 4096 x 4096 just fits; 8192 x 8192 passes the side limit
// but is refused here.
constexpr u64 k_max_texels = 0x1000000;

// Goes by content, not file name. Each size test comes first so that short input is never read
// past its end. In WebP the bytes between the two tags hold the RIFF size and are not compared.
int format_of(const u8* b, size_t size) {
    static const u8 k_png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 8 && !std::memcmp(b, k_png, 8)) return TEXTURE_IMAGE_PNG;
    if (size >= 2 && b[0] == 0xFF && b[1] == 0xD8) return TEXTURE_IMAGE_JPEG;
    if (size >= 12 && !std::memcmp(b, "RIFF", 4) && !std::memcmp(b + 8, "WEBP", 4)) return TEXTURE_IMAGE_WEBP;
    return -1;
}

bool fail(std::string* error, const char* text) {
    *error = text;
    return false;
}

bool read_header(const u8* bytes, size_t size, int format, TextureImageInfo* info, std::string* error) {
    if (format == TEXTURE_IMAGE_WEBP) {
        WebPBitstreamFeatures features;
        if (WebPGetFeatures(bytes, size, &features) != VP8_STATUS_OK) return fail(error, "malformed WebP texture image header");
        if (features.has_animation) return fail(error, "animated WebP texture images are unsupported");
        info->width = (u32)features.width;
        info->height = (u32)features.height;
        return true;
    }
    int w = 0, h = 0, n = 0;
    // The probe has already capped size at 64 MiB, so the cast to int loses nothing.
    if (!stbi_info_from_memory(bytes, (int)size, &w, &h, &n) || w <= 0 || h <= 0)
        return fail(error, format == TEXTURE_IMAGE_PNG ? "malformed PNG texture image header" : "malformed JPEG texture image header");
    info->width = (u32)w;
    info->height = (u32)h;
    return true;
}

// Expects image width and height to be set from the header, since they determine the stride and
// buffer size libwebp writes into.
bool decode_webp(const u8* bytes, size_t size, RgbaImage* image, std::string* error) {
    const size_t stride = (size_t)image->width * 4;
    image->rgba.assign(stride * image->height, 0);
    if (!WebPDecodeRGBAInto(bytes, size, image->rgba.data(), image->rgba.size(), (int)stride))
        return fail(error, "malformed WebP texture image payload");
    return true;
}

bool decode_stb(const u8* bytes, size_t size, RgbaImage* image, std::string* error) {
    int w = 0, h = 0, n = 0;
    // The final 4 makes stb_image return RGBA whatever the file holds; n still reports the file's
    // own channel count.
    stbi_uc* pixels = stbi_load_from_memory(bytes, (int)size, &w, &h, &n, 4);
    if (!pixels) return fail(error, "malformed PNG/JPEG texture image payload");
    // The budget was checked against the header's size, so pixels of another size are not
    // accepted.
    if ((u32)w != image->width || (u32)h != image->height) {
        stbi_image_free(pixels);
        return fail(error, "texture dimensions changed during decode");
    }
    // assign can throw when memory runs out; the stb buffer has no owner that would free it, so it
    // is freed before the exception goes on.
    try {
        image->rgba.assign(pixels, pixels + (size_t)w * h * 4);
    } catch (...) {
        stbi_image_free(pixels);
        throw;
    }
    stbi_image_free(pixels);
    return true;
}
}  // namespace

bool probe_texture_image(const u8* bytes, size_t size, u64 budget, TextureImageInfo* info, std::string* error) {
    if (!bytes || !size) return fail(error, "texture image is empty");
    if (size > TEXTURE_IMAGE_MAX_BYTES) return fail(error, "texture image exceeds 64 MiB encoded limit");
    const int format = format_of(bytes, size);
    if (format < 0) return fail(error, "texture image must be PNG, JPEG, or WebP");
    TextureImageInfo got{0, 0, (u32)format};
    if (!read_header(bytes, size, format, &got, error)) return false;
    if (got.width < 1 || got.width > k_max_side || got.height < 1 || got.height > k_max_side)
        return fail(error, "texture image dimensions exceed 8192 pixels per side");
    const u64 texels = (u64)got.width * got.height;
    // The product is taken in 64 bits. With a budget of 1 MiB, 512 x 512 needs exactly 1,048,576
    // bytes and passes.
    if (texels > k_max_texels || texels * 4 > budget)
        return fail(error, "texture image exceeds decoded RGBA budget (maximum 64 MiB)");
    *info = got;
    return true;
}

bool decode_texture_image(const u8* bytes, size_t size, u64 budget, RgbaImage* image, std::string* error) {
    *image = RgbaImage{};
    error->clear();
    TextureImageInfo info{};
    if (!probe_texture_image(bytes, size, budget, &info, error)) return false;
    image->width = info.width;
    image->height = info.height;
    bool ok = false;
    try {
        ok = info.format == TEXTURE_IMAGE_WEBP ? decode_webp(bytes, size, image, error) : decode_stb(bytes, size, image, error);
    } catch (const std::bad_alloc&) {
        ok = fail(error, "texture image allocation failed");
    }
    // A failed decode may leave dimensions or a partly filled buffer, so the caller gets an empty
    // image instead.
    if (!ok) *image = RgbaImage{};
    return ok;
}
