// What the host's VBlank hook, frame pump and state-load path ask of the
// OpenGL renderer each frame: render-thread mode, the end of a frame, and
// keeping the renderer's VRAM copy and the CPU's in step. Emulation thread.
#pragma once
#include "platform/types.h"

// Starts render-thread mode with 1..8 frames in flight; nonzero on success,
// 0 when it cannot be entered (called once, from the first VBlank).
i32 gl_enter_render_thread_mode(i32 frames_in_flight);
void gl_end_frame();              // once per VBlank while the render thread is requested
// Stops the render and present threads and draws directly again (shutdown).
void gl_leave_render_thread_mode();
void flush_cpu_uploads();         // draw batches and pending CPU-side VRAM writes
void sync_cpu();                  // the CPU-side VRAM copy current for a CPU image
// The GPU copy rebuilt from a replaced CPU copy; 1 when the CPU copy is the
// authority (dual raster).
i32 restage_vram_after_savestate();
void invalidate_present();        // forget the last presented image
