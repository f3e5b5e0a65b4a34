// The present path's memory of its last present, as the renderer resets it
// (start-up, shutdown, an invalidated image), and the installation of
// those resets into the renderer's hook table. Emulation thread.
#pragma once
#include "platform/types.h"

struct PresentPathMemory {
    i32 last_path;         // 0 the display, 2 present, 3 present_blank, -1 none since the last reset
    i32 forced_presents;   // presents still to draw without skipping
    i32 last_kind;         // 0 none, 1 a copy of the window, 2 a source image
    u64 presents;          // presents shown since the last probe
    i32 last_present[4];   // x, y, w, h of the last display present drawn
    u64 skipped_presents;  // display presents skipped as unchanged, since the last probe
    u32 marks_seen;        // the changed-tile map's generation at the last probe
};
const PresentPathMemory& present_path_memory();

// Installs the present path's resets into the renderer (start-up, before
// the renderer starts).
void present_install_renderer_hooks();
