/*
 * Keeps the HD texture mode as a bare 0-or-1 flag; clearing does nothing and every cache lookup
 * misses.
 */
#include "render_gl/hd/gl_hd_textures.h"

#include <atomic>

namespace {
std::atomic<int> s_mode{0};
}  // namespace

void set_hd_texture_mode(int mode) { s_mode.store(mode ? 1 : 0, std::memory_order_relaxed); }

int gl_hd_texture_mode() { return s_mode.load(std::memory_order_relaxed); }

void clear_hd_texture_cache() {}


int gl_find_hd_texture(u64, u64, i32*, i32*) { return 0; }
