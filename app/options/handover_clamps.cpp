// The draw-distance clamp list handed to the interpreter. Kept apart: the
// game configuration and the interpreter each have a record of that name,
// so the list crosses as parallel arrays.
#include "app/options/handover_internal.h"

#include "core/cpu/draw_clamp.h"

#include <vector>

void host_hand_over_draw_clamps(const u32* address, const u32* expected, const u32* reg, const i32* max, i32 count) {
    std::vector<DrawDistanceClamp> list;
    for (i32 i = 0; i < count; ++i) list.push_back(DrawDistanceClamp{address[i], expected[i], reg[i], max[i]});
    cpu_set_draw_distance_clamps(list.data(), (i32)list.size());
}

void host_enable_draw_clamps(bool on) { cpu_set_draw_distance_clamp_enabled(on ? 1 : 0); }
