// The renderer services the session calls (render_gl/hd/gl_hd_textures.h),
// as a table so that tests can record them.
#pragma once
#include "platform/types.h"

struct HdRendererServices {
    void (*set_hd_texture_mode)(int mode);
    void (*clear_hd_texture_cache)();
    void (*gl_full_sync)(const char* label);
    int (*gl_find_hd_texture)(u64 key, u64 generation, i32* width, i32* height);
};

// null restores the renderer's own.
void hd_set_renderer_services(const HdRendererServices* services);
