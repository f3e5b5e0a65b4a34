// Shared by the site-table sources: which tables hold entries, so that the
// interpreter's rules are armed exactly while one does.
#pragma once
#include "platform/types.h"

enum WsSiteGroup : u32 {
    WS_GROUP_PLAIN = 1u << 0,      // any plain table or address list
    WS_GROUP_AUTO = 1u << 1,       // auto_screen_x or auto_backdrop
    WS_GROUP_MASKED = 1u << 2,
    WS_GROUP_KEEP = 1u << 3,
    WS_GROUP_SCALE = 1u << 4,
    WS_GROUP_ANGLE = 1u << 5,
    WS_GROUP_SIGNED_X = 1u << 6,
    WS_GROUP_ASPECT_CONE = 1u << 7,
};
void ws_sites_note_loaded(u32 group, bool loaded);

// The screen-height immediates (the width ones are public).
bool ws_is_screen_h_imm(u32 imm);

// Counts one widening of an angle-site immediate in the statistics.
void ws_note_angle_site(i32 in, i32 out);

constexpr u32 WS_PHYS_MASK = 0x1FFFFFFF;
