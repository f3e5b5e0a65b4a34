// The menus behind the fixed menu keys, each modal on the emulation thread
// until the player leaves it: F1 Game settings, F2 Display settings, F5 the
// cheat status box, F8 Controllers, F9 the diagnostics box. They are chains
// of message boxes (input/menus/menu_box.h) that edit the port ini's settings.
#pragma once

void menu_run_game_settings();
void menu_run_display_settings();
void menu_show_cheat_status();
void menu_run_controller_menu();
void menu_show_diagnostics();
