// Internal resolution: preset names and line counts, the supersampling
// factor, and the integer internal scale they give the renderer.
//
// Line counts share one encoding: 1 native (no scaling), -1 match the
// display, any other positive number that many output lines.
#pragma once
#include "platform/types.h"

struct SDL_Window;

// "native", "720p", "1080p", "1440p", "4k", "5k", "8k", "display" (any
// letter case), or decimal digits only with a value of 2..8640. True and
// *lines when understood; the whole text must match.
bool host_parse_resolution_preset(const char* text, i32* lines);
// "Native", "720p", "1080p", "1440p", "4K", "5K", "8K", "Match display";
// null for a count without a label.
const char* host_resolution_label(i32 lines);
// Digits (value at most 100), optionally '.' and digits (the first three
// count), optionally one 'x' or 'X': the factor in thousandths when it lies
// in 1000..4000, else 0.
i32 host_parse_supersample(const char* text);

// Height in pixels of the display showing the window (the primary display
// for none); 0 when no display or mode is known.
i32 host_display_height(SDL_Window* window);

struct InternalScaleInput {
    i32 env_lines = 0;        // PSX_INTERNAL_RESOLUTION
    i32 mod_lines = 0;        // an enabled mod feature's request
    i32 configured_lines = 0; // the settings
    i32 supersample = 1000;   // thousandths
    i32 reference_lines = 240;
    bool opengl = false;      // the renderer caps the scale at 32, others at 4
    i32 display_height = 0;
};
// The internal scale for the first request that is set (environment, mod,
// configuration), or `current` when none is.
i32 host_compute_internal_scale(const InternalScaleInput& in, i32 current);
// The same on the run options: requested scale recomputed for the display.
void host_update_internal_scale(i32 display_height);
