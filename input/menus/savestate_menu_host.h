// What the save-state menu and the host overlays need from above this
// layer: the save-state service (its menu image, the save and load
// requests, the slot files, the switches that block save states, the
// notice overlay and rewind's overlay), the save-state menu's gamepad
// hotkey binding, and the present paths its paused frame goes through.
// The application installs the table at start-up; until then there is no
// image, every request is refused, no slot holds a state, the hotkey is
// unbound and nothing is presented. Emulation thread only.
#pragma once
#include "platform/types.h"

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Rect;

struct SaveStateMenuHostOps {
    bool (*menu_is_open)(void);
    // The menu image while the menu is open: 32-bit 0xAARRGGBB pixels,
    // tightly packed; false (and no image) otherwise.
    bool (*menu_render)(const u32** pixels, i32* width, i32* height);
    // Saves and loads are recorded for the next guest safe point; nonzero
    // when recorded.
    i32 (*request_save)(i32 slot);
    i32 (*request_load)(i32 slot);
    bool (*slot_exists)(i32 slot);
    bool (*blocked_by_game_mode)(void);
    bool (*title_allows_savestates)(void);
    // The notice service's bottom overlay image; false when there is none.
    bool (*osd_image)(const u32** pixels, i32* width, i32* height);
    bool (*rewind_overlay_visible)(void);
    i32 (*savestate_hotkey)(void);   // the gamepad hotkey binding that opens the menu
    // Presenting a held frame: whether the OpenGL presenter runs, and its
    // re-present of the last image (blending suspended, overlays drawn by it).
    bool (*opengl_present)(void);
    void (*opengl_present_last)(void);
    // The software present path's SDL renderer (null without one) and its
    // last shown frame: the texture and the rectangles of that present;
    // false when it has no valid frame.
    SDL_Renderer* (*sw_renderer)(void);
    bool (*sw_last_frame)(SDL_Texture** texture, SDL_Rect* src, SDL_Rect* dst);
};

// Installs `ops` (copied; null entries keep the defaults); null restores
// the defaults.
void menu_savestate_install_host(const SaveStateMenuHostOps* ops);
const SaveStateMenuHostOps& menu_savestate_host();
