// The message boxes the in-game menus are made of: one modal box per
// question, an information box with a title, a message and a row of
// buttons. A button's result is its index in the list; a box closed with
// Escape or the close button, or one that cannot be shown, gives -1.
//
// Every box goes through one function of our own: the host's message box
// by default, a script in tests. The host's box is never shown without a
// display, on SDL's dummy or offscreen video drivers or over a hidden
// window: there nobody could ever close it.
// Emulation thread only; the guest stands still while a box is open.
#pragma once
#include "platform/types.h"

#include <string>
#include <vector>

struct SDL_Window;

// Shows one box over `parent` (null: no parent) and returns the chosen
// button's index, or -1.
typedef i32 (*MenuBoxShow)(SDL_Window* parent, const char* title, const char* message, const char* const* buttons,
                           int count);
// Installs `show`; null restores the host's message box.
void menu_install_box(MenuBoxShow show);
// The host's message box (SDL's, with no default button for Return or
// Escape).
i32 menu_box_show_sdl(SDL_Window* parent, const char* title, const char* message, const char* const* buttons,
                      int count);

// A box over the game window; the chosen index or -1.
i32 menu_show_choice(const char* title, const char* message, const std::vector<std::string>& buttons);
// "Brackwater" with the text and one "OK" button.
void menu_show_info(const char* text);

constexpr const char* MENU_SAVE_FAILED_TEXT = "Could not save settings. Check that this game folder is writable.";
// Writes the port ini. A failure always says so; a success says what
// applies when only with `show_success`. The map keeps its changes either
// way, so a later successful write stores them. True when written.
bool menu_save_port_settings(bool show_success);
// The same without the success box.
bool menu_store_port_settings();
