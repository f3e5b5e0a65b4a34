// A software-rasteriser call of the draw slots under the software-draw
// condition. In the HD-texture mode the CPU copy is the authority, so the
// software rasteriser draws it exactly at 1x (no filter, no precise
// vertices or perspective) and then goes back to what it was asked.
#pragma once
#include "gpu/sw/sw_backend.h"
#include "render_gl/hd/gl_hd_textures.h"

template <class Draw>
void gl_software_draw(Draw draw) {
    if (!gl_hd_texture_mode()) {
        draw();
        return;
    }
    const bool was = sw_is_authority_mode();
    sw_set_authority_mode(true);
    draw();
    sw_set_authority_mode(was);
}
