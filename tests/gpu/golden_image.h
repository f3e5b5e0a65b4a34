// Golden VRAM images of tests/gpu/golden: 1 MiB of little-endian 16-bit
// pixels (the whole VRAM), zlib-compressed, one per scene.
#pragma once
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/types.h"
#include "tests/support/test_paths.h"

constexpr size_t VRAM_BYTES = 1024 * 512 * 2;

inline std::string golden_dir() { return test_source_path("tests/gpu/golden"); }

inline bool read_golden(const std::string& file, std::vector<u8>* out) {
    std::ifstream f(file, std::ios::binary);
    if (!f) return false;
    const std::string packed((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    out->assign(VRAM_BYTES, 0);
    uLongf size = VRAM_BYTES;
    return uncompress(out->data(), &size, (const Bytef*)packed.data(), packed.size()) == Z_OK &&
           size == VRAM_BYTES;
}

// Number of differing pixels; the first one's position and both values.
inline size_t compare_vram(const std::vector<u8>& got, const std::vector<u8>& want, u32* x,
                           u32* y, u32* got_px, u32* want_px) {
    size_t differ = 0;
    for (size_t i = 0; i < VRAM_BYTES / 2; ++i) {
        if (got[2 * i] == want[2 * i] && got[2 * i + 1] == want[2 * i + 1]) continue;
        if (differ++ == 0) {
            *x = (u32)(i % 1024), *y = (u32)(i / 1024);
            *got_px = got[2 * i] | got[2 * i + 1] << 8;
            *want_px = want[2 * i] | want[2 * i + 1] << 8;
        }
    }
    return differ;
}
