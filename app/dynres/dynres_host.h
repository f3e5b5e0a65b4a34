// Dynamic resolution, the host side: the set-up main runs once after the
// OpenGL pipeline and the window exist, and the per-frame feed that the
// per-VBlank hook runs. The feed measures each frame, decides which event
// holds decisions back, feeds the controller of the current rendering mode
// (the load controller while rendering happens on the emulation thread,
// the render-cost controller while the render thread runs) and hands the
// level it answers to host_dynres_apply_level.
//
// "Ticks" are SDL performance-counter ticks. Emulation thread only.
#pragma once
#include "platform/types.h"

void host_setup_dynamic_resolution();
bool host_dynres_enabled();
// The per-frame feed; does nothing unless set-up enabled dynamic
// resolution and the OpenGL pipeline started.
void host_dynres_feed();

// What the rest of the frame loop tells the feed:
// the ticks the frame pump spent in the pacer wait;
void host_dynres_add_pacer_wait(u64 ticks);
// a level switch that was made (from, to) and the ticks it took: its time
// is left out of the next frame's busy time, smooths the switch-cost
// estimate and is logged at the next frame;
void host_dynres_note_switch(i32 from, i32 to, u64 ticks);
// a hold after a state load, taken by the next frame as "savestate load".
void host_dynres_set_load_hold(double seconds);

// The reason currently holding decisions back; "" when none.
const char* host_dynres_reason();
