// Least form of the mod runtime's launch services: no package is ever
// applied, so a launch always succeeds with the stock game, no plug-in
// becomes active and no derived disc exists. The mod-runtime issue
// replaces this file.
#include "mod_runtime/modrt_launch.h"

bool modrt_startup(const std::string&, const std::string&, u32, const std::string&, std::string* status) {
    if (status) status->clear();
    return true;
}

bool modrt_prepare_launch(std::string* reason, int) {
    if (reason) reason->clear();
    return true;
}

void modrt_activate_plugins() {}
bool modrt_has_active_plugins() { return false; }
void modrt_enable_disc_plan() {}
void modrt_set_host_flag(bool) {}
void modrt_set_ws_load_correction(int) {}
const char* modrt_get_status_message() { return ""; }
std::string modrt_get_derived_disc_path() { return std::string(); }
