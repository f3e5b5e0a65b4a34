/*
 * Turns a mod's texel block into a GL texture the first time its id is selected and answers later
 * selections from a table. A selection sets the current texture and the live-palette flag, which
 * the two getters hand out. Release empties both the table and the selection, so a later selection
 * uploads again.
 */
#include "render_gl/hd/gl_texture_banks.h"

#include <vector>

#include "gpu/renderer/modrt_port.h"
#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_context.h"
#include "render_gl/context/gl_objects.h"
#include "render_gl/hd/gl_hd_textures.h"
#include "render_gl/ring/gl_rt_mode.h"
#include "render_gl/vram/gl_coherence.h"

namespace {
// Indexed by the 16-bit id; id 0 is never a bank.
std::vector<GLuint> s_textures;
GLuint s_current = 0;
bool s_live = false;

// The bank as an R16UI texture of its own size; 0 when GL refuses it.
GLuint create_texture(const u16* texels, i32 width, i32 height) {
    // Older errors are drained first, so the check after the upload reports this texture alone.
    gl_drain_errors();
    gl.ActiveTexture(GL_TEXTURE0);
    // The rows are tightly packed 16-bit texels: at width 3 a row is 6 bytes, which an alignment
    // of 4 would read as 8. The caller's unpack state is put back afterwards.
    GLint alignment = 4, row_length = 0;
    gl.GetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    gl.GetIntegerv(GL_UNPACK_ROW_LENGTH, &row_length);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    GLuint t = gl_create_texture(GL_R16UI, width, height, GL_RED_INTEGER, GL_UNSIGNED_SHORT, texels);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, row_length);
    gl.BindTexture(GL_TEXTURE_2D, 0);
    if (gl_drain_errors()) {
        gl.DeleteTextures(1, &t);
        return 0;
    }
    return t;
}
}  // namespace

bool gl_select_texture_bank(u32 id) {
    gl_full_sync_internal("select_texture_bank");
    s_live = false;
    const u32 bank = id & 0xFFFFu;
    if (bank == 0) {
        s_current = 0;
        return true;
    }
    // Banks are not part of the console's picture: a CPU-authoritative
    // mode (whose copy they would never reach) refuses them.
    if (!gl_pipeline_ready() || gl_hd_texture_mode() || gl_coherence.dual_raster) return false;
    if (s_textures.empty()) s_textures.assign(0x10000, 0);
    if (!s_textures[bank]) {
        i32 width = 0, height = 0;
        const u16* texels = modrt_select_texture_bank(id, &width, &height);
        if (!texels || width < 1 || height < 1) return false;
        // A refused upload leaves the slot 0, so the next selection of this bank asks for the
        // texels and tries again.
        s_textures[bank] = create_texture(texels, width, height);
        if (!s_textures[bank]) return false;
    }
    s_current = s_textures[bank];
    return true;
}

bool gl_select_texture_bank_live_clut(u32 id) {
    if (!gl_select_texture_bank(id)) return false;
    // Id 0 also succeeds, but with no bank selected the flag has to stay off.
    s_live = (id & 0xFFFFu) != 0;
    return true;
}

u32 gl_bank_texture() { return s_current; }
bool gl_bank_live_clut() { return s_live; }

void gl_bank_deselect() {
    s_current = 0;
    s_live = false;
}

void gl_texture_banks_release(bool with_context) {
    if (with_context)
        for (GLuint& t : s_textures)
            if (t) gl.DeleteTextures(1, &t);
    s_textures.clear();
    gl_bank_deselect();
}
