// A scripted GPU for the tracking tests: VRAM as the GPU holds it, and its
// events handed to a config.yaml pack the way the texture-pack session
// forwards the GPU's tracker port (write, upload with its pixels, copy and
// copy end, textured draws by texpage, palette position and texel box).
#pragma once
#include "gpu/renderer/hd_port.h"
#include "hd_textures/packs/yaml_pack.h"

#include <string>
#include <vector>

struct TrackedVram {
    explicit TrackedVram(YamlTexturePack* p) : pack(p), vram(1024 * 512) {}
    YamlTexturePack* pack;
    std::vector<u16> vram;

    u16& at(u32 x, u32 y) { return vram[(size_t)(y & 511) * 1024 + (x & 1023)]; }
    // A fill or a drawn area: VRAM changes, the pack hears of it.
    void write(i32 x, i32 y, i32 w, i32 h, u16 value = 0x7FFF);
    // A CPU-to-VRAM upload of w x h halfwords (row by row).
    bool upload(i32 x, i32 y, i32 w, i32 h, const std::vector<u16>& pixels);
    // A VRAM-to-VRAM copy from its begin to its end event.
    void copy(i32 src_x, i32 src_y, i32 dst_x, i32 dst_y, i32 w, i32 h);
    // A textured draw with dumping on; message gets the failure text.
    i32 draw(u32 texpage, u32 clut_x, u32 clut_y, UvBox box, bool semi, std::string* message = nullptr);
    // The draw-time lookup: the answer code, candidates in *out.
    i32 lookup(u32 texpage, u32 clut_x, u32 clut_y, UvBox box, bool semi, std::vector<PageCandidate>* out = nullptr);
    // Writes a palette of n entries at (clut_x, clut_y).
    void palette(u32 clut_x, u32 clut_y, const std::vector<u16>& entries);
};

// The texpage attribute of a draw: page column (0..15), row (0 or 1), mode.
inline u32 texpage_of(u32 page_column, u32 page_row, u8 mode) { return page_column | page_row << 4 | (u32)mode << 7; }
// w x h halfwords of a repeatable pattern.
std::vector<u16> pattern_pixels(u32 w, u32 h, u32 seed);
