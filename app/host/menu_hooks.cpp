/*
 * Fills the table of functions through which the in-game menus reach the application. Some entries
 * are host functions used directly; the rest are small wrappers that bind the process-wide ini or
 * the run options, so the menus need neither object. An ini edit changes the entries in memory and
 * is written out only by a separate call.
 */
#include "app/host/menu_hooks.h"

#include "app/host/fullscreen.h"
#include "app/host/host_controls.h"
#include "app/frame/host_hook.h"
#include "app/startup/shutdown.h"
#include "platform/port_ini.h"
#include "app/options/run_options.h"
#include "gpu/renderer/renderer.h"
#include "input/host/input_player.h"
#include "input/menus/menu_host.h"
#include "savestate/netplay/rewind_osd.h"
#include "savestate/slots/savestate_menu.h"

namespace {
std::string ini_get(const char* key) { return host_port_ini_get(host_port_ini(), key, ""); }
// Adds the key or replaces its value in memory.
void ini_set(const char* key, const char* value) { host_port_ini().entries[key] = value; }
std::string ini_path() { return host_port_ini().path; }
bool ini_write() { return host_write_port_ini(host_port_ini()); }
void reload_players() { input_load_player_settings(host_port_ini()); }
bool opengl_active() { return renderer_get_type() == RENDERER_OPENGL; }
i32 internal_scale() { return host_run_options().requested_scale; }
}  // namespace

void host_install_menu_hooks() {
    // The entries are matched by position, so their order must follow MenuHostOps. Entries with
    // the same signature, such as ini_write and opengl_active, would still compile if swapped.
    const MenuHostOps ops = {host_game_window,        ini_get,
                             ini_set,                 ini_path,
                             ini_write,               host_apply_port_ini_env,
                             host_apply_fullscreen_mode, reload_players,
                             opengl_active,           internal_scale,
                             host_fullscreen_mode,    host_scanlines_enabled,
                             host_scanline_strength,  host_set_scanlines,
                             host_osd_show_text,      host_osd_set_perf_text,
                             savestate_menu_set_open, rewind_toggle,
                             host_shutdown};
    menu_install_host(&ops);
}
