// Small Hashes.ini packs for the tests: numeric PNG files (real images or
// any bytes), a pack loaded from a folder and freed with the test.
#pragma once
#include "hd_textures/hashes/hashes_internal.h"
#include "tests/hd_textures/pack_fixture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

struct PackDeleter {
    void operator()(HashesIniPack* p) const { free_hashes_ini_pack(p); }
};
using PackPtr = std::unique_ptr<HashesIniPack, PackDeleter>;

// A w x h PNG of one colour (0xAABBGGRR as RGBA bytes), its folders made.
void put_png(const fs::path& path, u32 w, u32 h, u32 rgba = 0xFF00FF00u);
// The pack at `path`, or null with the message in *error.
PackPtr load_pack(const fs::path& path, std::string* error = nullptr);
// "<texture>-<palette>.png" in upper-case hex.
std::string pair_name(u32 texture_crc, u32 palette_crc);
