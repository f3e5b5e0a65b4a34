// The per-player mod hook slots of pad sampling: a controller source that
// may supply a player's frame and a pad transform that may rewrite it.
// Nothing registers either in this system, so the slots stay empty and the
// hooks leave every frame as it is.
#pragma once
#include "input/pads/pad_frame.h"

struct PadTransformInput;

void input_mod_reset_controller_sources();   // start-up
void input_mod_reset_pad_transforms();       // start-up
void input_mod_begin_frame();                // each frame, before sampling
// False, the frame unchanged, while the player's slot is empty.
bool input_mod_read_controller_source(int player, HostPadFrame* frame);
bool input_mod_apply_pad_transform(int player, const PadTransformInput* in, HostPadFrame* frame);
// The pad type a transform starts the player with; -1 while empty.
int input_mod_pad_transform_initial_type(int player);
