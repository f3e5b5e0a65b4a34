// The HD-texture mode inside the renderer: the upload flag the recording
// table keeps while a CPU-to-VRAM transfer is open in the mode, and the
// request to switch the mode on that waits for that transfer's end.
#pragma once
#include "platform/types.h"

bool gl_hd_upload_active();
void gl_set_hd_upload_active(bool on);
// A switch-on request waits for the open upload's end.
bool gl_hd_mode_deferred();
// The render thread's handler of a recorded VRAM event for the texture
// packs: kind 0 a rectangle was written, 1 an upload finished, 2 an upload
// begins, 3 a copy from (sx, sy), 4 the copy's end.
void gl_vram_write_notify(i32 kind, i32 x, i32 y, i32 w, i32 h, i32 sx, i32 sy);

// Start-up of a new pipeline: the mode's flags as they were asked, the
// upload closed.
void gl_hd_mode_reset_upload();
