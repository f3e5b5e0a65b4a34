/*
 * Writes one-colour PNG files and loads packs for the tests, checking on each load that the return
 * code, the pack pointer and the message agree.
 */
#include "tests/hd_textures/hashes/hashes_fixture.h"

#include "present/png_write.h"

#include <cstdio>

void put_png(const fs::path& path, u32 w, u32 h, u32 rgba) {
    fs::create_directories(path.parent_path());
    std::vector<u8> pixels((size_t)w * h * 4);
    // The lowest byte comes first: 0x80402010 gives R 0x10, G 0x20, B 0x40, A 0x80.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = (u8)(rgba >> (8 * (i & 3)));
    FILE* f = std::fopen(path.string().c_str(), "wb");
    ASSERT_TRUE(f) << path;
    EXPECT_TRUE(png_write_rgba(f, pixels.data(), w, h));
    std::fclose(f);
}

PackPtr load_pack(const fs::path& path, std::string* error) {
    HashesIniPack* pack = nullptr;
    // Filled beforehand so that the check below proves a successful load clears the text.
    char text[256] = "unchanged";
    const int ok = load_hashes_ini_pack(path.string().c_str(), &pack, text, sizeof text);
    EXPECT_EQ(ok == 1, pack != nullptr);
    if (ok) {
        EXPECT_STREQ(text, "");
    }
    if (error) *error = text;
    return PackPtr(pack);
}

std::string pair_name(u32 texture_crc, u32 palette_crc) {
    char name[32];
    // %X does not pad, so 0x12 and 0 give "12-0.png".
    std::snprintf(name, sizeof name, "%X-%X.png", texture_crc, palette_crc);
    return name;
}
