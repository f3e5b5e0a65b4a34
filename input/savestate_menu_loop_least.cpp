// Least form until the save-state menu's loop and its overlays exist: the
// loop returns at once (the menu stays open until a key closes it) and
// there is no overlay image to draw.
#include "input/savestate_menu_loop.h"

void menu_run_savestate_menu() {}
void menu_blit_overlays(SDL_Renderer*) {}
