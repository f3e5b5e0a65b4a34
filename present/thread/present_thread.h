// The present thread as the renderer sees it: with it running, the thread
// that renders draws every present into an off-screen slot (framebuffer 0
// stands for the current slot), fences it and hands it over; the present
// thread waits on the fence on a context of its own that shares objects
// with the main one, copies the slot to the window and swaps.
#pragma once
#include "platform/types.h"

// Whether the present thread was asked for, and with how many slots (2..4;
// present_set_thread_config in present/present_frame.h sets both).
bool present_thread_requested(i32* slots);
bool present_thread_active();
// Entering render-thread mode: starts the thread when it was asked for and
// can run, with one of the four messages about how that went. The thread
// holding the main context (the emulation thread).
void present_thread_start();
// Stops the thread, deletes the slots and makes the main context current
// on the caller again; nothing when it does not run.
void present_thread_stop();
// The current slot's framebuffer (created, or re-created at the window's
// size); 0 while the thread does not run.
u32 present_current_slot_framebuffer();
// The swap of the thread that renders: fences the current slot, submits it
// and waits (on the GPU) for the next slot's last present.
void present_thread_swap();

// The worker's callbacks (render_gl/ring/gl_present_worker.h).
i32 present_thread_context(u64 user, i32 acquire);
u64 present_thread_present(u64 user, i32 slot, u64 render_fence);
void present_thread_delete_fence(u64 user, u64 fence);

// What a slot holds, for tests: its size and how often it was made.
struct PresentSlotInfo {
    u32 framebuffer;
    i32 width, height, generation;
};
PresentSlotInfo present_slot_info(i32 slot);
