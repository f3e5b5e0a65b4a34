// The Game settings menu (F1), the cheat status box (F5) and the
// diagnostics box (F9).
#include "input/menus/menu_box.h"
#include "input/menus/menu_boxes.h"
#include "input/menus/menu_host.h"

#include <SDL.h>
#include <string>

// Shows its box once and returns when the chosen submenu ends, without coming back to the list.
// Close (3) and a dismissed box (-1) both take the default branch.
void menu_run_game_settings() {
    const i32 choice = menu_show_choice("Game settings",
                                        "F1: Interface / settings\nF2: Display\nF8: Controllers and button mapping\n"
                                        "F9: Diagnostics\nF5: Cheat status\nChanges are saved separately for this game.",
                                        {"Display", "Controllers", "Diagnostics", "Close"});
    switch (choice) {
    case 0: menu_run_display_settings(); break;
    case 1: menu_run_controller_menu(); break;
    // The joined string is a temporary that lives until the whole statement ends, so its text
    // stays valid while the box is open.
    case 2: menu_show_info(("Settings file:\n" + menu_host().ini_path()).c_str()); break;
    default: break;
    }
}

void menu_show_cheat_status() {
    menu_show_info("Cheats are not implemented in this build.\nThis menu does not apply cheat codes.");
}

void menu_show_diagnostics() {
    const MenuHostOps& host = menu_host();
    // Without a window these stay zero and the box reads "Window: 0 x 0".
    int w = 0, h = 0;
    if (SDL_Window* window = host.window()) SDL_GetWindowSize(window, &w, &h);
    const std::string renderer = host.opengl_active() ? "OpenGL" : "Software fallback";
    const std::string scale = std::to_string(host.internal_scale());
    const std::string path = host.ini_path();
    // SDL keeps its last error until it is replaced or cleared, so the final line may describe an
    // older failure, or be blank.
    const std::string text = "Native port diagnostics\nWindow: " + std::to_string(w) + " x " + std::to_string(h) +
                             "\nRenderer: " + renderer + "\nInternal scale: " + scale + "x\nSettings: " + path +
                             "\nSDL: " + SDL_GetError();
    menu_show_info(text.c_str());
}
