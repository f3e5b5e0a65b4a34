// The present-thread worker: two to four present slots that the renderer
// draws finished frames into and a thread that presents them in order.
// The renderer submits the slot it drew (with a fence the present side
// waits on) and gets the next free slot back, with the fence of that
// slot's last present, which it must wait on before drawing into it. The
// worker only carries fences; the callbacks do the OpenGL work.
#pragma once
#include "platform/types.h"

struct PresentThreadConfig {
    i32 slots;   // 2..4
    // On the present thread: 1 at start (nonzero: the context is ready), 0 at exit.
    i32 (*context)(u64 user, i32 acquire);
    // Presents one slot on the present thread; answers its present fence.
    u64 (*present)(u64 user, i32 slot, u64 render_fence);
    // Optional: deletes a fence that nobody will wait on.
    void (*fence_delete)(u64 user, u64 fence);
    u64 user;
};

// Emulation thread. 1 when the thread runs with its context; 0 for a null
// or incomplete config, slots outside 2..4, a worker already running, or a
// thread that could not start or get its context.
i32 gl_present_worker_start(const PresentThreadConfig* config);
// Presents what is queued, deletes the fences left over, ends the thread.
void gl_present_worker_stop(void);
i32 gl_present_worker_current_slot(void);   // -1 while no worker runs
// The rendering thread: queues the current slot with its render fence and
// answers the next slot (waiting while none is free) with that slot's last
// present fence in `present_fence` (0: none); -1 when no worker runs.
i32 gl_present_worker_submit(u64 render_fence, u64* present_fence);
