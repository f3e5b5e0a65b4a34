// The pixel buffers the pack worker passes around: images waiting to be
// written as dumps, and decoded replacements in the image cache.
#pragma once
#include "platform/types.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// RGBA8, rows top to bottom, 4 bytes a texel, no padding.
struct Image {
    std::vector<u8> rgba;
    u32 width = 0;
    u32 height = 0;
};

// One dump to write: the final file (dumps folder / canonical name ".png")
// and the pixels.
struct DumpJob {
    std::filesystem::path path;
    std::shared_ptr<const Image> image;
};

enum : u32 { SLOT_PENDING = 0, SLOT_DECODING = 1, SLOT_READY = 2, SLOT_FAILED = 3 };

// One key of the decoded-image cache.
struct ReplacementSlot {
    u32 state = SLOT_PENDING;
    std::string path;                     // the entry's image, copied at request
    std::shared_ptr<const Image> image;   // set when ready
    u64 last_use = 0;                     // recency stamp of the last touch
};
