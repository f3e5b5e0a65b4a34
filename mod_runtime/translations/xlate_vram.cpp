// Text pictures: after every CPU-to-VRAM upload, each patch the upload
// covers whole whose pixels now equal the expected picture is painted over
// with its replacement. There is no patched flag: the game uploading the
// picture again gets it replaced again.
#include "gpu/renderer/renderer.h"
#include "mod_runtime/translations/xlate.h"
#include "mod_runtime/translations/xlate_internal.h"

namespace {

bool covers(const VramPatch& p, i32 x, i32 y, i32 w, i32 h) {
    return x <= p.x && y <= p.y && (s64)p.x + p.w <= (s64)x + w && (s64)p.y + p.h <= (s64)y + h;
}

bool matches(const VramPatch& p) {
    for (i32 r = 0; r < p.h; ++r)
        for (i32 c = 0; c < p.w; ++c)
            if (renderer_vram_read(p.x + c, p.y + r) != p.expected[(size_t)(r * p.w + c)]) return false;
    return true;
}

}  // namespace

i32 xlate_apply_vram_patches(i32 x, i32 y, i32 w, i32 h) {
    i32 written = 0;
    // One after the other: a later patch compares against what the earlier
    // ones left.
    for (const VramPatch& p : xlate_state().vram_patches) {
        if (!covers(p, x, y, w, h) || !matches(p)) continue;
        for (i32 r = 0; r < p.h; ++r)
            for (i32 c = 0; c < p.w; ++c) renderer_poke(p.x + c, p.y + r, p.replacement[(size_t)(r * p.w + c)]);
        ++written;
    }
    return written;
}

void xlate_hook_vram_upload(i32 x, i32 y, i32 w, i32 h) {
    XlateState& s = xlate_state();
    if (s.vram_patch_count.load(std::memory_order_relaxed) <= 0 || !s.apply.load(std::memory_order_relaxed)) return;
    const std::lock_guard<std::mutex> hold(s.lock);
    xlate_apply_vram_patches(x, y, w, h);
}
