/*
 * Keeps the renderer function table used by the session; hd_set_renderer_services copies a whole
 * replacement table in, or puts the renderer's own back for null.
 */
#include "hd_textures/session/session_internal.h"

#include "render_gl/hd/gl_hd_textures.h"

namespace {
const HdRendererServices k_renderer = {set_hd_texture_mode, clear_hd_texture_cache, gl_full_sync,
                                       gl_find_hd_texture};
HdRendererServices s_services = k_renderer;
}  // namespace

void hd_set_renderer_services(const HdRendererServices* services) { s_services = services ? *services : k_renderer; }

const HdRendererServices& hd_renderer() { return s_services; }
