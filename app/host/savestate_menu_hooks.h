// Gives the save-state menu and the host overlays (input/menus/savestate_menu_host.h)
// the save-state service, the menu's gamepad hotkey binding and the present
// paths of this program, and the save-state service (savestate/savestate_host.h)
// the host's notices and its work after a slot load.
#pragma once

// Installs both tables; start-up calls it before the first frame.
void host_install_savestate_menu_hooks();
