// Least form of the plug-in side of the mod runtime: no plug-in is
// activated here and the disc plan is never switched on. The plug-in
// activation issue replaces this file.
#include "mod_runtime/modrt_launch.h"

void modrt_activate_plugins() {}
void modrt_enable_disc_plan() {}
void modrt_set_host_flag(bool) {}
void modrt_set_ws_load_correction(int) {}
