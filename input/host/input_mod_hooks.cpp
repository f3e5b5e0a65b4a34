/*
 * Keeps one optional source callback and one optional transform callback per player and forwards
 * pad frames to them. An empty slot or a bad player index ends in false or -1 without touching the
 * frame.
 */
#include "input/host/input_mod_hooks.h"

#include "input/host/input_sampling.h"

namespace {
struct ControllerSourceSlot {
    bool (*read)(int player, HostPadFrame* frame);
    bool sampled;   // the source already gave this frame
};
struct PadTransformSlot {
    bool (*apply)(int player, const PadTransformInput* in, HostPadFrame* frame);
    int initial_type;
};
ControllerSourceSlot s_sources[2];
PadTransformSlot s_transforms[2];

bool valid(int player) { return player == 0 || player == 1; }
}  // namespace

void input_mod_reset_controller_sources() {
    // Drops the callback as well as the flag, unlike the start of a frame, which clears only the
    // flag.
    for (ControllerSourceSlot& s : s_sources) s = {};
}

void input_mod_reset_pad_transforms() {
    for (PadTransformSlot& t : s_transforms) t = {nullptr, -1};
}

void input_mod_begin_frame() {
    for (ControllerSourceSlot& s : s_sources) s.sampled = false;
}

bool input_mod_read_controller_source(int player, HostPadFrame* frame) {
    if (!valid(player) || !s_sources[player].read) return false;
    // Set before the call, so a source that returns false still counts as sampled for this frame.
    s_sources[player].sampled = true;
    return s_sources[player].read(player, frame);
}

bool input_mod_apply_pad_transform(int player, const PadTransformInput* in, HostPadFrame* frame) {
    if (!valid(player) || !s_transforms[player].apply) return false;
    return s_transforms[player].apply(player, in, frame);
}

int input_mod_pad_transform_initial_type(int player) {
    if (!valid(player) || !s_transforms[player].apply) return -1;
    return s_transforms[player].initial_type;
}
