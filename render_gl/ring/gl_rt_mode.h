// Render-thread mode from the inside: the two CPU copies of VRAM (the
// emulator's, which the GPU emulation owns, and the render copy that the
// render thread draws into), the full sync that parks the render thread
// and hands everything back to the emulation thread until the end of the
// frame, and the render thread's context callback. The host's side is in
// render_gl/gl_frame.h (entering, the end of a frame, leaving).
#pragma once
#include "platform/types.h"

struct RendererBackend;

// The full sync: in render-thread mode, off the render thread and with no
// sync held, drains the ring, parks the render thread, takes the context
// and makes the emulator's VRAM current, after copying into it what the
// render thread wrote on the CPU side (the whole render copy in the
// HD-texture mode). Held until the end of the frame.
// Anything else: nothing. `reason` names the caller.
void gl_full_sync_internal(const char* reason);

// The `context` callback of the ring: 1 makes the main context current on
// the caller, 0 flushes and lets it go.
i32 gl_ring_context_switch(u64 user, i32 acquire);

// The table the GPU emulation is to call: the recording one in the mode.
const RendererBackend* gl_rt_active_backend();

// The emulator's VRAM while the mode is on (null when off); slot "init"
// in the mode replaces it.
u16* gl_rt_emulator_vram();
void gl_rt_set_emulator_vram(u16* vram);
// The render copy while the mode is on (null when off).
u16* gl_rt_render_copy();
// The render thread wrote the rectangle (inclusive) of the render copy on
// the CPU side; the next full sync copies it to the emulator's VRAM.
// Nothing off the render thread or outside the mode.
void gl_rt_note_render_copy_write(i32 x0, i32 y0, i32 x1, i32 y1);

// Every condition the mode needs holds now (pipeline and context, no
// 24-bit display state or dual raster, no 24-bit display, no temporal
// blending, no netplay, the OpenGL renderer active).
bool gl_rt_preconditions_hold();
