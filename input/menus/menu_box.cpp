/*
 * Sends menu boxes through one replaceable function pointer, with the host's game window as
 * parent. Information boxes are one-button choices whose result is dropped, and the settings
 * writer reports through them too.
 */
#include "input/menus/menu_box.h"

#include "input/menus/menu_host.h"

namespace {
MenuBoxShow s_show = menu_box_show_sdl;

constexpr const char* k_saved_text =
    "Saved. Resolution, refresh rate and filtering apply next time you launch this game.\n"
    "Your current game will keep running.";
}  // namespace

void menu_install_box(MenuBoxShow show) { s_show = show ? show : menu_box_show_sdl; }

i32 menu_show_choice(const char* title, const char* message, const std::vector<std::string>& buttons) {
    // These pointers borrow the text of `buttons`, which outlives the call below; a box function
    // that kept them longer would read freed strings.
    std::vector<const char*> texts;
    texts.reserve(buttons.size());
    for (const std::string& b : buttons) texts.push_back(b.c_str());
    return s_show(menu_host().window(), title, message, texts.data(), (int)texts.size());
}

void menu_show_info(const char* text) { menu_show_choice("Brackwater", text, {"OK"}); }

bool menu_save_port_settings(bool show_success) {
    if (!menu_host().ini_write()) {
        menu_show_info(MENU_SAVE_FAILED_TEXT);
        return false;
    }
    if (show_success) menu_show_info(k_saved_text);
    return true;
}

bool menu_store_port_settings() { return menu_save_port_settings(false); }
