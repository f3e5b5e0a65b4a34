// Choice of the active renderer backend.
#include <cstdio>

#include "gpu/renderer/renderer_internal.h"
#include "gpu/sw/sw_backend.h"
#include "gpu/renderer/gl_port.h"

const RendererBackend* g_renderer = &sw_backend;
i32 g_renderer_type = RENDERER_SOFTWARE;

// There is no Vulkan renderer in this system.
static const RendererBackend* vk_get_backend() { return nullptr; }

static void select_from(const RendererBackend* table, i32 type, const char* what) {
    if (table) {
        g_renderer = table;
        g_renderer_type = type;
        std::printf("corvane: renderer = %s (%s)\n", what, table->name);
    } else {
        std::printf("corvane: renderer = %s requested but unavailable \xE2\x80\x94 falling back to "
                    "software\n", what);
        g_renderer = &sw_backend;
        g_renderer_type = RENDERER_SOFTWARE;
    }
}

void renderer_select(i32 type) {
    if (type == RENDERER_OPENGL) {
        select_from(gl_get_backend(), RENDERER_OPENGL, "opengl");
    } else if (type == RENDERER_VULKAN) {
        select_from(vk_get_backend(), RENDERER_VULKAN, "vulkan");
    } else {
        g_renderer = &sw_backend;
        g_renderer_type = RENDERER_SOFTWARE;
    }
}

i32 renderer_get_type() { return g_renderer_type; }

// The OpenGL renderer calls this when it enters or leaves render-thread
// mode, so the GPU follows it between the recording and the direct table.
void renderer_refresh_opengl() {
    if (g_renderer_type != RENDERER_OPENGL) return;
    if (const RendererBackend* table = gl_get_backend()) g_renderer = table;
}

bool renderer_has_wide_display() { return g_renderer->render_wide_display != nullptr; }
const RendererBackend* renderer_active() { return g_renderer; }

void renderer_use_backend(const RendererBackend* table, i32 type) {
    g_renderer = table ? table : &sw_backend;
    g_renderer_type = table ? type : RENDERER_SOFTWARE;
}
