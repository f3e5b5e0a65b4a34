// CD-ROM drive: the loading-speed settings the read timing applies. The
// configured divisor takes effect at the boot point, so the BIOS boot
// always reads at real speed.
#include <algorithm>

#include "disc_audio/cdrom.h"
#include "disc_audio/cdrom_state.h"

namespace {

constexpr i32 BUDGET_MAX = 4096;

}  // namespace

void cdrom_set_speed_divisor(i32 divisor) { g_cdrom.configured_divisor = divisor; }

i32 cdrom_commit_speed_divisor(void) {
    g_cdrom.active_divisor = g_cdrom.configured_divisor;
    return g_cdrom.active_divisor;
}

void cdrom_set_instant_budget(i32 sectors_per_frame) {
    g_cdrom.instant_budget = std::clamp(sectors_per_frame, 1, BUDGET_MAX);
}

i32 cdrom_get_instant_budget(void) { return g_cdrom.instant_budget; }

// Warm routes cannot be added yet, so there is never a route to follow.
void cdrom_route_track(i32) {}
