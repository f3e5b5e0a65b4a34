// CD-ROM drive: warm CD routes. A route is a recorded sequence of Setloc
// targets behind an arm LBA; once a Setloc hits the arm LBA and the next
// new one the route's first target, the read timing runs at the route's
// own rate while the guest keeps to the list. Any other target drops it.
#include <algorithm>
#include <cstring>

#include "disc_audio/cdrom/cdrom.h"
#include "disc_audio/cdrom/cdrom_state.h"

namespace {

CdromState& cd = g_cdrom;

constexpr i32 RATE_MAX = 4096;

void reset_tracking(void) {
    cd.route_armed = 0;
    cd.armed_lba = -1;
    cd.route_active = 0;
    cd.active_route = -1;
    cd.next_entry = 0;
    cd.last_route_lba = -1;
}

void arm(i32 lba) {
    reset_tracking();
    cd.route_armed = 1;
    cd.armed_lba = lba;
    cd.last_route_lba = lba;
}

// The active route follows t, or is dropped when t is off the list.
void follow(i32 t) {
    if (t == cd.last_route_lba) return;   // a repeated target changes nothing
    const bool known = cd.active_route >= 0 && cd.active_route < cd.route_count;
    if (!known || cd.next_entry >= cd.routes[cd.active_route].count || t != cd.routes[cd.active_route].lbas[cd.next_entry]) {
        reset_tracking();
        return;
    }
    cd.last_route_lba = t;
    ++cd.next_entry;
}

// An armed drive starts the first route of its arm LBA that begins at t.
void start(i32 t) {
    for (i32 i = 0; i < cd.route_count; ++i) {
        if (cd.routes[i].arm_lba != cd.armed_lba || cd.routes[i].lbas[0] != t) continue;
        reset_tracking();
        cd.route_active = 1;
        cd.active_route = i;
        cd.next_entry = 1;
        cd.last_route_lba = t;
        return;
    }
    cd.route_armed = 0;
    cd.armed_lba = -1;
}

}  // namespace

void cdrom_add_warm_route(i32 arm_lba, const i32* lbas, u32 count, i32 rate) {
    if (cd.route_count >= CDROM_ROUTE_MAX || count == 0 || count > CDROM_ROUTE_LBAS || arm_lba < 0 || !lbas) return;
    WarmCdRoute& r = cd.routes[cd.route_count++];
    r = WarmCdRoute{};
    r.arm_lba = arm_lba;
    std::memcpy(r.lbas, lbas, count * sizeof(i32));
    r.count = (i32)count;
    r.rate = std::clamp(rate, 1, RATE_MAX);
    cd.routes_configured = 1;
    cd.routes_enabled = 1;
    reset_tracking();
}

void cdrom_route_track(i32 t) {
    if (!cd.routes_configured || !cd.routes_enabled) return;
    for (i32 i = 0; i < cd.route_count; ++i)
        if (cd.routes[i].arm_lba == t) return arm(t);
    if (cd.route_active) return follow(t);
    if (cd.route_armed) start(t);
}

i32 cdrom_get_warm_route_count(void) { return g_cdrom.route_count; }
