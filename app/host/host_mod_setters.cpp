// The host's entries in the built-in features' table: the features live in
// the mod-package layer below app and reach these setters only through it.
#include "app/host/host_controls.h"
#include "mods/builtins/builtin_host.h"

void host_install_mod_setters() {
    ModBuiltinHost& host = mod_builtin_host();
    host.set_load_acceleration = host_set_load_acceleration;
    host.set_disc_speed = host_set_disc_speed;
    host.set_bezel_artwork = host_set_bezel_artwork;
}
