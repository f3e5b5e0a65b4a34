// Present shots: the finished window picture (after post effects and
// overlays, just before the swap) saved as PNG files when the host asks
// for a screenshot, as one shot or as a burst of consecutive presents.
// PSX_PRESENT_SHOT_GENERATED (on when set, non-empty and not beginning with
// "0") makes a single shot wait for a generated frame while frame
// generation runs; PSX_PRESENT_SHOT_BURST (decimal, clamped to 0..240) is
// the burst length. Both are read at the first present and kept. A burst
// keeps its pictures in memory and writes "<path>_NN_<k>_f<flips>.png" at its
// end (k: 'g' generated, 'r' real); a window resize ends it early, reported
// not ok. Files go through a temporary name, renamed on success.
// The thread holding the OpenGL context.
#pragma once
#include "platform/types.h"

// Reads the window's W x H pixels as RGB bytes, bottom row first (as
// OpenGL reads them); false on failure.
using PresentShotReader = bool (*)(u8* rgb, i32 width, i32 height);

struct PresentShotFrame {
    bool generated;            // made by frame generation
    u64 flips;                 // frame generation's flip count now
    bool generation_running;   // frame generation makes frames at present
};

// One present's turn: takes a pending request and shoots, or goes on with
// a running burst.
void present_shots_run(i32 width, i32 height, const PresentShotFrame& frame, PresentShotReader read);
// The burst length in force (reads the settings when not read yet).
i32 present_shots_burst_length();
// Whether a single shot waits for a generated frame (reads the settings
// when not read yet).
bool present_shots_generated_only();
// Drops a running burst (not reported) and forgets the settings, which the
// next present reads again.
void present_shots_reset();
