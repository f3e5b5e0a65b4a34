// The save-state menu's modal loop that the frame pump runs while the menu
// is open, and the overlay drawing of the software present path (the host
// overlays over whatever the SDL renderer holds, before its present).
#pragma once

struct SDL_Renderer;

void menu_run_savestate_menu();            // returns when the menu has closed
void menu_blit_overlays(SDL_Renderer* renderer);
