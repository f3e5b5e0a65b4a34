// Gives the save-state menu and the host overlays (input/menus/savestate_menu_host.h)
// the save-state service, the menu's gamepad hotkey binding and the present
// paths of this program.
#pragma once

// Installs the table; start-up calls it before the first frame.
void host_install_savestate_menu_hooks();
