// Texture-pack sessions as start-up opens them, and the diagnostics the
// "OSTRAND_RENDERER" status line reports.
#pragma once
#include <cstddef>

struct HdTextureDiag {
    bool active;
    bool replacements;
    bool dump;
    size_t replacement_count;
};

// Opens the pack session on `root`; false with the reason in `error`
// (at most `capacity` - 1 characters, always terminated).
bool open_texture_pack_session(const char* root, bool replacements, bool dump, char* error, size_t capacity);
void hd_diag(HdTextureDiag* out);
