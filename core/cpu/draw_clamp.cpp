// Draw-distance clamp site table: kept sorted by physical address for a
// lower-bound search; a site matches only with its expected word.
#include "core/cpu/draw_clamp.h"

#include <algorithm>
#include <cstdio>

u32 clamp_active = 0;

namespace {

// Static storage starts this empty and disabled. The first `count` sites are sorted by address,
// which the binary search relies on.
struct ClampTable {
    DrawDistanceClamp sites[DRAW_CLAMP_MAX_SITES];
    i32 count;
    u32 enabled;
};
ClampTable s_clamp;

// Must run after each change to `enabled` or `count`, since the interpreter tests only the cached
// flag.
void recompute_active(void) { clamp_active = (s_clamp.enabled && s_clamp.count > 0) ? 1u : 0u; }

}  // namespace

void cpu_set_draw_distance_clamps(const DrawDistanceClamp* list, i32 count) {
    s_clamp.count = 0;
    if (list && count > 0) {
        if (count > DRAW_CLAMP_MAX_SITES) {
            std::fprintf(stderr, "corvane: [[draw_distance.clamp]] lists %d sites; keeping the first %d\n", count,
                         DRAW_CLAMP_MAX_SITES);
            // The cut comes before the sort, so list order decides which sites stay, not address.
            count = DRAW_CLAMP_MAX_SITES;
        }
        for (i32 i = 0; i < count; ++i) {
            s_clamp.sites[i] = list[i];
            // Dropping the top three bits makes segment mirrors equal: 0x80010000 and 0xA0010000
            // both become 0x00010000.
            s_clamp.sites[i].address &= 0x1FFFFFFFu;
        }
        // Stable, so sites sharing an address keep the order they were given.
        std::stable_sort(s_clamp.sites, s_clamp.sites + count,
                         [](const DrawDistanceClamp& a, const DrawDistanceClamp& b) { return a.address < b.address; });
        s_clamp.count = count;
    }
    recompute_active();
}

void cpu_set_draw_distance_clamp_enabled(i32 on) {
    s_clamp.enabled = on != 0;
    recompute_active();
}

// Does not test `enabled`; callers check clamp_active first. The result points into the table, so
// the next table replacement can overwrite it.
const DrawDistanceClamp* cpu_find_draw_distance_clamp(u32 pc, u32 insn) {
    const u32 p = pc & 0x1FFFFFFFu;
    const DrawDistanceClamp* begin = s_clamp.sites;
    const DrawDistanceClamp* end = begin + s_clamp.count;
    const DrawDistanceClamp* it =
        std::lower_bound(begin, end, p, [](const DrawDistanceClamp& s, u32 a) { return s.address < a; });
    // The search may stop at the end or at a higher address, so the end test must precede any
    // dereference.
    if (it == end || it->address != p || it->expected != insn) return nullptr;
    return it;
}

i32 cpu_draw_distance_clamp_count(void) { return s_clamp.count; }
