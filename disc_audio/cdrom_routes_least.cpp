// Least form of the drive's disc list and warm routes: both are kept as
// start-up hands them over, for the disc swap and the read-ahead that will
// use them; nothing reads them yet.
#include "disc_audio/cdrom.h"

#include <string>
#include <vector>

namespace {
constexpr i32 k_max_routes = 16;

struct WarmRoute {
    i32 start_lba;
    std::vector<i32> lbas;
    i32 sectors_per_frame;
};

std::vector<std::string> s_discs;
i32 s_current_disc = 0;
std::vector<WarmRoute> s_routes;
}  // namespace

void cdrom_set_disc_list(const char* const* paths, i32 count, i32 current) {
    s_discs.clear();
    for (i32 i = 0; paths && i < count; ++i) s_discs.push_back(paths[i] ? paths[i] : "");
    s_current_disc = s_discs.empty() ? 0 : current < 1 ? 1 : current > (i32)s_discs.size() ? (i32)s_discs.size() : current;
}

i32 cdrom_get_disc_count(void) { return (i32)s_discs.size(); }
i32 cdrom_get_current_disc(void) { return s_current_disc; }

bool cdrom_add_warm_route(i32 start_lba, const i32* lbas, i32 count, i32 sectors_per_frame) {
    if ((i32)s_routes.size() >= k_max_routes || !lbas || count <= 0) return false;
    s_routes.push_back(WarmRoute{start_lba, std::vector<i32>(lbas, lbas + count), sectors_per_frame});
    return true;
}

i32 cdrom_get_warm_route_count(void) { return (i32)s_routes.size(); }
