#include "render_gl/context/gl_backend.h"

#include "gpu/renderer/gl_port.h"
#include "gpu/renderer/renderer.h"
#include "gpu/sw/sw_backend.h"
#include "render_gl/surfaces/gl_surfaces.h"

namespace {
u16* s_vram = nullptr;

RendererBackend make_direct() {
    RendererBackend t = sw_backend;
    t.name = "opengl";
    t.init = gl_init;
    t.set_scale = gl_set_scale;
    t.get_scale = gl_get_scale;
    return t;
}

const RendererBackend* direct_table() {
    static const RendererBackend table = make_direct();
    return &table;
}
}  // namespace

void gl_init(u16* vram) {
    s_vram = vram;
    sw_init(vram);
}

u16* gl_current_vram() { return s_vram; }

const RendererBackend* gl_direct_backend() { return direct_table(); }

void gl_install_renderer_port() {
    static const GlRendererPort port = {direct_table, nullptr, nullptr, nullptr};
    gl_install_port(&port);
}
