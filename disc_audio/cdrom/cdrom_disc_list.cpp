// The drive's disc list: the game's discs as start-up hands them over, with
// the current disc's number, for the disc swap to read.
#include "disc_audio/cdrom/cdrom.h"

#include <string>
#include <vector>

namespace {
std::vector<std::string> s_discs;
i32 s_current_disc = 0;
}  // namespace

void cdrom_set_disc_list(const char* const* paths, i32 count, i32 current) {
    s_discs.clear();
    for (i32 i = 0; paths && i < count; ++i) s_discs.push_back(paths[i] ? paths[i] : "");
    s_current_disc = s_discs.empty() ? 0 : current < 1 ? 1 : current > (i32)s_discs.size() ? (i32)s_discs.size() : current;
}

i32 cdrom_get_disc_count(void) { return (i32)s_discs.size(); }
i32 cdrom_get_current_disc(void) { return s_current_disc; }
