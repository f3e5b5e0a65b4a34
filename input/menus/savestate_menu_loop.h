// The save-state menu's modal loop that the frame pump runs while the menu
// is open, the held frame it keeps presenting, and the overlay drawing of
// the software present path (the host overlays over whatever the SDL
// renderer holds, before its present).
#pragma once

struct SDL_Renderer;

// Returns when the menu has closed. The guest stands still meanwhile and
// the freeze watchdog is paused; afterwards the release settle keeps the
// closing key or button from the game.
void menu_run_savestate_menu();
// Presents the last frame again with the overlays while a modal loop holds
// the guest; nothing without a present path.
void menu_present_paused_frame();
void menu_blit_overlays(SDL_Renderer* renderer);
