// The host overlays: the save-state menu image blended over the picture of
// the software present path and scaled to the whole output, through a
// streaming texture that is kept while the image size stays; and what the
// OpenGL present path asks about them. Emulation thread only.
#pragma once
#include "platform/types.h"

struct SDL_Renderer;
struct SDL_Texture;

// One cached overlay texture and the image size it was made for.
struct OverlayTexture {
    SDL_Texture* texture;
    i32 width, height;
};

// Draws `pixels` (0xAARRGGBB, width x height, tightly packed) blended over
// the renderer's target into the rectangle x, y, dest_w, dest_h; a
// destination width or height of 0 or less uses the image's. The entry's
// texture is made again only when the image size changes. A texture that
// cannot be made leaves the overlay undrawn, one that cannot be locked
// leaves it stale.
void menu_upload_overlay_texture(SDL_Renderer* renderer, OverlayTexture* entry, const u32* pixels, i32 width,
                                 i32 height, i32 x, i32 y, i32 dest_w, i32 dest_h);
// The area the menu image covers: the logical size when both sides are
// above 0, else the output size (`output_ok` false: its query failed);
// then a side of 0 or less counts as 640 wide or 480 high.
void menu_overlay_output_size(i32 logical_w, i32 logical_h, bool output_ok, i32 output_w, i32 output_h, i32* width,
                              i32* height);
// The menu image's cache entry.
const OverlayTexture& menu_overlay_menu_texture();
// Destroys the cached textures; called before the renderer they belong to
// goes away.
void menu_release_overlay_textures();

// Queries of the OpenGL present path: the overlay is open while the
// save-state menu is open or rewind's overlay shows; neither the notice
// image nor a separate overlay image exists here (false, null, 0 x 0).
bool menu_is_overlay_open();
bool menu_get_osd_image(const u32** pixels, i32* width, i32* height);
bool menu_get_overlay_image(const u32** pixels, i32* width, i32* height);
void menu_osd_presented();
