// Least form until the message-box menus exist: every menu closes at once.
#include "input/menu_boxes.h"

void menu_run_game_settings() {}
void menu_run_display_settings() {}
void menu_show_cheat_status() {}
void menu_run_controller_menu() {}
void menu_show_diagnostics() {}
