// Stand-in until texture packs exist: no session can open, and the
// diagnostics report none.
#include "hd_textures/hd_session.h"

#include <cstdio>

bool open_texture_pack_session(const char*, bool, bool, char* error, size_t capacity) {
    if (error && capacity > 0) std::snprintf(error, capacity, "%s", "texture packs are not part of this build");
    return false;
}

void hd_diag(HdTextureDiag* out) {
    if (out) *out = HdTextureDiag{false, false, false, 0};
}
