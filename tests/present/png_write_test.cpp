// The PNG writer: the stored-block layout byte for byte on a small image,
// and a decode of a larger one (several stored blocks) back to its pixels.
#include "present/png_write.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <stb_image.h>
#include <vector>

namespace {
using PngWriter = bool (*)(FILE*, const u8*, u32, u32);

// The size is read from the file position, so the writer must leave it at the end of what it
// wrote. `ok` carries the writer's result for the caller to check, as the bytes are returned
// either way.
std::vector<u8> write_to_memory(const u8* pixels, u32 w, u32 h, bool* ok, PngWriter writer = png_write_rgb) {
    FILE* f = std::tmpfile();
    *ok = writer(f, pixels, w, h);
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
    // Signature, then IHDR's length 13 and type, 1 x 1, 8 bits, colour type 2 (RGB). The chunk's
    // CRC follows and is not compared.
    const u8 want_head[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0};
    ASSERT_GE(png.size(), sizeof want_head);
    EXPECT_TRUE(std::equal(want_head, want_head + sizeof want_head, png.begin()));
    // IDAT: zlib header, one final stored block of 4 bytes, Adler-32 0x00040001.
    const u8 want_idat[] = {0, 0, 0, 15, 'I', 'D', 'A', 'T', 0x78, 0x01, 1, 4, 0, 0xFB, 0xFF, 0, 0, 0, 0, 0x00, 0x04, 0x00, 0x01};
    const size_t at = 8 + 25;   // signature, IHDR chunk
    // The 15 data bytes are 2 of zlib header, 5 of block header, 4 of row (a filter byte and three
    // samples) and 4 of checksum. Adler-32 starts at a = 1, b = 0, and each of the four zero bytes
    // adds a to b, giving b = 4, a = 1.
    ASSERT_GE(png.size(), at + sizeof want_idat);
    EXPECT_TRUE(std::equal(want_idat, want_idat + sizeof want_idat, png.begin() + (std::ptrdiff_t)at));
    // IEND carries no data, so its CRC is the same in every PNG and can be compared whole.
    const u8 iend[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    EXPECT_TRUE(std::equal(iend, iend + sizeof iend, png.end() - (std::ptrdiff_t)sizeof iend));
}

TEST(PngWrite, DecodesBackToItsPixels) {
    const u32 w = 300, h = 120;   // 108,120 bytes of rows: two stored blocks
    std::vector<u8> pixels((size_t)w * h * 3);
    // i * 7 alone repeats every 256 bytes; the i / 911 term breaks that period, so data shifted by
    // a multiple of 256 is less likely to compare equal.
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
    // A null file is refused with false rather than written to.
    EXPECT_FALSE(png_write_rgb(nullptr, pixels.data(), w, h));
}

namespace {
std::vector<u8> rgba_to_memory(const u8* pixels, u32 w, u32 h) {
    bool ok = false;
    std::vector<u8> bytes = write_to_memory(pixels, w, h, &ok, png_write_rgba);
    // EXPECT, because ASSERT macros return void and cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(ok);
    return bytes;
}

// PNG lengths are big-endian. Each byte is widened before its shift, as a promoted int could
// overflow at << 24.
u32 be32(const u8* p) { return (u32)p[0] << 24 | (u32)p[1] << 16 | (u32)p[2] << 8 | p[3]; }
}  // namespace

// The RGBA form (texture dumps): colour type 6, rows of 1 + 4w bytes.
TEST(PngWrite, RgbaStoredBlocks) {
    const u8 one[4] = {1, 2, 3, 4};
    const std::vector<u8> png = rgba_to_memory(one, 1, 1);
    // 33 bytes of signature and IHDR, 8 of IDAT length and type, then 16 of data, so the fixed
    // indexes below stay in range.
    ASSERT_GE(png.size(), 33u + 8 + 16);
    // Signature, then chunk length and type, then width, height and depth (4 + 4 + 1) come before
    // the colour type.
    EXPECT_EQ(png[8 + 8 + 9], 6);                          // IHDR colour type
    EXPECT_EQ(be32(&png[33]), 16u);                         // IDAT: 2 + 5 + 5 + 4
    const u8 block[] = {0x78, 0x01, 1, 5, 0, 0xFA, 0xFF, 0, 1, 2, 3, 4};
    EXPECT_TRUE(std::equal(block, block + sizeof block, png.begin() + 41));

    // 128 rows of 1 + 512 bytes make 65664, just over the 65535 a stored block can hold, so the
    // split falls at 65535 + 129.
    std::vector<u8> pixels(128 * 128 * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = (u8)(i * 13 + i / 509);
    const std::vector<u8> big = rgba_to_memory(pixels.data(), 128, 128);
    const size_t idat = 41;   // zlib stream start
    // Two 5-byte block headers, plus 6 for the zlib header and the Adler-32.
    EXPECT_EQ(be32(&big[33]), 65664u + 2 * 5 + 6);
    const u8 first[] = {0, 0xFF, 0xFF, 0x00, 0x00};           // 65535 bytes, not last
    EXPECT_TRUE(std::equal(first, first + 5, big.begin() + idat + 2));
    // The length is followed by its complement, low byte first: 129 is 0x0081, so the complement
    // is 0xFF7E.
    const u8 second[] = {1, 129, 0, (u8)~129, 0xFF};          // the last 129 bytes
    EXPECT_TRUE(std::equal(second, second + 5, big.begin() + idat + 2 + 5 + 65535));
    int dw = 0, dh = 0, n = 0;
    stbi_uc* decoded = stbi_load_from_memory(big.data(), (int)big.size(), &dw, &dh, &n, 4);
    ASSERT_NE(decoded, nullptr);
    // n reports the channels stored in the file, not the 4 requested, so this shows that alpha was
    // really written.
    EXPECT_EQ(n, 4);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), decoded));
    stbi_image_free(decoded);
}
