// SDL2's message box behind the menus' box function.
#include "input/menus/menu_box.h"

#include "platform/message_box.h"

#include <SDL.h>
#include <cstring>

namespace {
// A box blocks until someone closes it: never where nobody can.
bool box_can_be_seen(SDL_Window* parent) {
    if (!platform_display_available()) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0)) return false;
    return !(parent && (SDL_GetWindowFlags(parent) & SDL_WINDOW_HIDDEN));
}
}  // namespace

i32 menu_box_show_sdl(SDL_Window* parent, const char* title, const char* message, const char* const* buttons,
                      int count) {
    if (count <= 0 || !box_can_be_seen(parent)) return -1;
    std::vector<SDL_MessageBoxButtonData> data((size_t)count);
    for (int i = 0; i < count; ++i) data[(size_t)i] = SDL_MessageBoxButtonData{0, i, buttons[i]};
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_INFORMATION;
    box.window = parent;
    box.title = title;
    box.message = message;
    box.numbuttons = count;
    box.buttons = data.data();
    box.colorScheme = nullptr;
    // The call's own status is not looked at: a box that did not open
    // leaves the result at -1, like one closed without a button.
    int result = -1;
    SDL_ShowMessageBox(&box, &result);
    return result;
}
