// Gives the in-game menus (input/menus/menu_host.h) what they need of the
// application: the game window, the process-wide port ini with its atomic
// writer and environment bridge, the window-mode switch, the renderer and
// internal scale in force, and the reload of the player settings.
#pragma once

// Installs the table; start-up calls it before the first frame.
void host_install_menu_hooks();
