// The overlay drawing of the software present path and the paused frame a
// modal loop keeps presenting.
#include "input/menus/menu_overlay.h"

#include "input/menus/savestate_menu_host.h"
#include "input/menus/savestate_menu_loop.h"

#include <SDL.h>
#include <cstring>

namespace {
constexpr i32 k_default_w = 640, k_default_h = 480;

// Owned here and tied to the renderer that made it, so it has to be released before that renderer
// is destroyed.
OverlayTexture s_menu_texture{nullptr, 0, 0};

// Each output pointer may be null; those given are cleared so the caller never reads an old image.
bool no_image(const u32** pixels, i32* width, i32* height) {
    if (pixels) *pixels = nullptr;
    if (width) *width = 0;
    if (height) *height = 0;
    return false;
}

// The entry's texture for an image of this size, made (blending) when the
// size differs from the cached one; null when it cannot be made.
SDL_Texture* texture_for(SDL_Renderer* r, OverlayTexture* entry, i32 width, i32 height) {
    // Only the size is compared, not the renderer. After a change of renderer the entry must have
    // been released, or a texture of the old one would be returned.
    if (entry->texture && entry->width == width && entry->height == height) return entry->texture;
    // The entry is emptied before the new texture is tried, so a failed creation leaves no
    // dangling pointer and the next draw tries again.
    if (entry->texture) SDL_DestroyTexture(entry->texture);
    *entry = OverlayTexture{nullptr, 0, 0};
    SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!t) return nullptr;
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);   // the image's alpha blends over the game picture
    *entry = OverlayTexture{t, width, height};
    return t;
}
}  // namespace

void menu_upload_overlay_texture(SDL_Renderer* renderer, OverlayTexture* entry, const u32* pixels, i32 width,
                                 i32 height, i32 x, i32 y, i32 dest_w, i32 dest_h) {
    if (!renderer || !entry || !pixels || width <= 0 || height <= 0) return;
    SDL_Texture* t = texture_for(renderer, entry, width, height);
    if (!t) return;
    void* rows = nullptr;
    int pitch = 0;
    // A failed lock skips only the upload; the copy below still draws what the texture last held.
    if (SDL_LockTexture(t, nullptr, &rows, &pitch) == 0) {
        const size_t row_bytes = (size_t)width * 4;
        // Rows are copied one by one because SDL's pitch may exceed the image's row. At width 100
        // a source row is 400 bytes, while the texture's rows could lie 512 apart.
        for (i32 row = 0; row < height; ++row)
            std::memcpy((u8*)rows + (size_t)row * pitch, pixels + (size_t)row * width, row_bytes);
        SDL_UnlockTexture(t);
    }
    const SDL_FRect to{(float)x, (float)y, (float)(dest_w > 0 ? dest_w : width), (float)(dest_h > 0 ? dest_h : height)};
    SDL_RenderCopyF(renderer, t, nullptr, &to);
}

// One bad logical side discards both: logical 320 x 0 with output 1920 x 1080 gives 1920 x 1080.
// The last fallback works per side, so an output of 1920 x 0 gives 1920 x 480, and a failed query
// gives 640 x 480.
void menu_overlay_output_size(i32 logical_w, i32 logical_h, bool output_ok, i32 output_w, i32 output_h, i32* width,
                              i32* height) {
    i32 w = logical_w, h = logical_h;
    if (w <= 0 || h <= 0) {
        w = output_ok ? output_w : 0;
        h = output_ok ? output_h : 0;
    }
    *width = w > 0 ? w : k_default_w;
    *height = h > 0 ? h : k_default_h;
}

const OverlayTexture& menu_overlay_menu_texture() { return s_menu_texture; }

// Emptying the entry makes a second call harmless and lets the next draw create a texture on
// whichever renderer it is given.
void menu_release_overlay_textures() {
    if (s_menu_texture.texture) SDL_DestroyTexture(s_menu_texture.texture);
    s_menu_texture = OverlayTexture{nullptr, 0, 0};
}

void menu_blit_overlays(SDL_Renderer* renderer) {
    if (!renderer) return;
    // The notice service's bottom overlay would come first; it supplies no
    // image here, so there is nothing to draw for it.
    const u32* pixels = nullptr;
    i32 width = 0, height = 0;
    // With the menu closed the host reports no image, and the texture stays cached for the next
    // opening.
    if (!menu_savestate_host().menu_render(&pixels, &width, &height) || !pixels) return;
    int lw = 0, lh = 0, ow = 0, oh = 0;
    SDL_RenderGetLogicalSize(renderer, &lw, &lh);
    bool output_ok = true;
    // The output size is queried only when the logical size is unusable. SDL scales draw
    // coordinates by a logical size when one is set, so the destination must then be in logical
    // units.
    if (lw <= 0 || lh <= 0) output_ok = SDL_GetRendererOutputSize(renderer, &ow, &oh) == 0;
    i32 out_w = 0, out_h = 0;
    menu_overlay_output_size(lw, lh, output_ok, ow, oh, &out_w, &out_h);
    menu_upload_overlay_texture(renderer, &s_menu_texture, pixels, width, height, 0, 0, out_w, out_h);
}

// Rebuilds the whole picture on each call, in the order clear, last game frame, overlays, present.
// The modal loop calls it every cycle, so slot changes show while the game stands still.
void menu_present_paused_frame() {
    const SaveStateMenuHostOps& ops = menu_savestate_host();
    if (ops.opengl_present()) {
        ops.opengl_present_last();   // the OpenGL present path draws the overlays itself
        return;
    }
    SDL_Renderer* r = ops.sw_renderer();
    if (!r) return;
    // The frame's rectangle need not cover the target, and SDL does not keep the back buffer's
    // contents across a present, so the rest is painted black each time.
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    SDL_Texture* frame = nullptr;
    SDL_Rect src{}, dst{};
    // Without a valid frame the menu is still drawn, over plain black.
    if (ops.sw_last_frame(&frame, &src, &dst) && frame) {
        const SDL_FRect to{(float)dst.x, (float)dst.y, (float)dst.w, (float)dst.h};
        SDL_RenderCopyF(r, frame, &src, &to);
    }
    menu_blit_overlays(r);
    SDL_RenderPresent(r);
}

bool menu_is_overlay_open() {
    const SaveStateMenuHostOps& ops = menu_savestate_host();
    return ops.menu_is_open() || ops.rewind_overlay_visible();
}
bool menu_get_osd_image(const u32** pixels, i32* width, i32* height) { return no_image(pixels, width, height); }
bool menu_get_overlay_image(const u32** pixels, i32* width, i32* height) { return no_image(pixels, width, height); }
// Nothing to record, since menu_get_osd_image never supplies a notice image.
void menu_osd_presented() {}
