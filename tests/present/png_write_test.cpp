// The PNG writer: the stored-block layout byte for byte on a small image,
// and a decode of a larger one (several stored blocks) back to its pixels.
#include "present/png_write.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <stb_image.h>
#include <vector>

namespace {
std::vector<u8> write_to_memory(const u8* pixels, u32 w, u32 h, bool* ok) {
    FILE* f = std::tmpfile();
    *ok = png_write_rgb(f, pixels, w, h);
    std::vector<u8> bytes((size_t)std::ftell(f));
    std::rewind(f);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    return bytes;
}
}  // namespace

TEST(PngWrite, OneBlackPixel) {
    const u8 black[3] = {0, 0, 0};
    bool ok = false;
    const std::vector<u8> png = write_to_memory(black, 1, 1, &ok);
    ASSERT_TRUE(ok);
    const u8 want_head[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0};
    ASSERT_GE(png.size(), sizeof want_head);
    EXPECT_TRUE(std::equal(want_head, want_head + sizeof want_head, png.begin()));
    // IDAT: zlib header, one final stored block of 4 bytes, Adler-32 0x00040001.
    const u8 want_idat[] = {0, 0, 0, 15, 'I', 'D', 'A', 'T', 0x78, 0x01, 1, 4, 0, 0xFB, 0xFF, 0, 0, 0, 0, 0x00, 0x04, 0x00, 0x01};
    const size_t at = 8 + 25;   // signature, IHDR chunk
    ASSERT_GE(png.size(), at + sizeof want_idat);
    EXPECT_TRUE(std::equal(want_idat, want_idat + sizeof want_idat, png.begin() + (std::ptrdiff_t)at));
    const u8 iend[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    EXPECT_TRUE(std::equal(iend, iend + sizeof iend, png.end() - (std::ptrdiff_t)sizeof iend));
}

TEST(PngWrite, DecodesBackToItsPixels) {
    const u32 w = 300, h = 120;   // 108,120 bytes of rows: two stored blocks
    std::vector<u8> pixels((size_t)w * h * 3);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = (u8)(i * 7 + i / 911);
    bool ok = false;
    const std::vector<u8> png = write_to_memory(pixels.data(), w, h, &ok);
    ASSERT_TRUE(ok);
    int dw = 0, dh = 0, n = 0;
    stbi_uc* decoded = stbi_load_from_memory(png.data(), (int)png.size(), &dw, &dh, &n, 3);
    ASSERT_NE(decoded, nullptr) << stbi_failure_reason();
    EXPECT_EQ(dw, (int)w);
    EXPECT_EQ(dh, (int)h);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), decoded));
    stbi_image_free(decoded);
    EXPECT_FALSE(png_write_rgb(nullptr, pixels.data(), w, h));
}
