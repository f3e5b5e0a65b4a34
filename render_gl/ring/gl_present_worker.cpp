// The present-thread worker: slot states, the FIFO of queued slots, and
// the thread. One lock and one condition variable serve both directions
// (work queued or a stop asked for; a slot freed), always with wake-all;
// each side tests its own condition again after waking.
#include "render_gl/ring/gl_present_worker.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {
enum SlotState : i32 { SLOT_FREE = 0, SLOT_DRAWING = 1, SLOT_QUEUED = 2, SLOT_PRESENTING = 3 };
constexpr i32 k_max_slots = 4;

struct Slot {
    i32 state;
    u64 render_fence, present_fence;
};

struct Worker {
    std::mutex lock;
    std::condition_variable cv;
    PresentThreadConfig config{};
    Slot slots[k_max_slots]{};
    i32 fifo[k_max_slots]{};
    i32 head = 0, count = 0;
    i32 current_slot = 0;
    bool stop_requested = false, ready = false, context_ok = false;
    bool active = false;   // emulation thread only (start and stop)
    std::thread thread;
} W;

void present_thread_body() {
    const i32 ok = W.config.context(W.config.user, 1);
    std::unique_lock<std::mutex> hold(W.lock);
    W.ready = true;
    W.context_ok = ok != 0;
    W.cv.notify_all();
    if (!ok) return;
    for (;;) {
        W.cv.wait(hold, [] { return W.count > 0 || W.stop_requested; });
        // Queued slots are always presented before the thread ends.
        if (W.count == 0) break;
        const i32 s = W.fifo[W.head];
        W.head = (W.head + 1) % k_max_slots;
        --W.count;
        W.slots[s].state = SLOT_PRESENTING;
        const u64 render_fence = W.slots[s].render_fence;
        W.slots[s].render_fence = 0;
        hold.unlock();
        const u64 fence = W.config.present(W.config.user, s, render_fence);
        hold.lock();
        W.slots[s].present_fence = fence;
        W.slots[s].state = SLOT_FREE;
        W.cv.notify_all();
    }
    for (Slot& slot : W.slots) {
        if (slot.present_fence && W.config.fence_delete) W.config.fence_delete(W.config.user, slot.present_fence);
        slot.present_fence = 0;
    }
    hold.unlock();
    W.config.context(W.config.user, 0);
}
}  // namespace

i32 gl_present_worker_start(const PresentThreadConfig* config) {
    if (!config || W.active || !config->context || !config->present || config->slots < 2 ||
        config->slots > k_max_slots)
        return 0;
    {
        std::lock_guard<std::mutex> hold(W.lock);
        W.config = *config;
        W.head = W.count = 0;
        W.current_slot = 0;
        W.stop_requested = W.ready = W.context_ok = false;
        for (Slot& slot : W.slots) slot = Slot{SLOT_FREE, 0, 0};
        W.slots[0].state = SLOT_DRAWING;
    }
    try {
        W.thread = std::thread(present_thread_body);
    } catch (...) {
        return 0;
    }
    // Above-normal priority is asked for where the platform lets a process
    // raise it; here a refusal is the normal answer and changes nothing.
    bool ok = false;
    {
        std::unique_lock<std::mutex> hold(W.lock);
        W.cv.wait(hold, [] { return W.ready; });
        ok = W.context_ok;
    }
    if (ok) {
        W.active = true;
        return 1;
    }
    W.thread.join();
    return 0;
}

void gl_present_worker_stop(void) {
    if (!W.active) return;
    {
        std::lock_guard<std::mutex> hold(W.lock);
        W.stop_requested = true;
        W.cv.notify_all();
    }
    W.thread.join();
    W.active = false;
}

i32 gl_present_worker_current_slot(void) {
    if (!W.active) return -1;
    std::lock_guard<std::mutex> hold(W.lock);
    return W.current_slot;
}

i32 gl_present_worker_submit(u64 render_fence, u64* present_fence) {
    if (present_fence) *present_fence = 0;
    if (!W.active) return -1;
    std::unique_lock<std::mutex> hold(W.lock);
    const i32 s = W.current_slot;
    W.slots[s].render_fence = render_fence;
    W.slots[s].state = SLOT_QUEUED;
    W.fifo[(W.head + W.count) % k_max_slots] = s;
    ++W.count;
    W.cv.notify_all();
    const i32 n = W.config.slots;
    i32 next = -1;
    for (;;) {
        for (i32 i = 0; i < n && next < 0; ++i)
            if (W.slots[(s + 1 + i) % n].state == SLOT_FREE) next = (s + 1 + i) % n;
        if (next >= 0) break;
        W.cv.wait(hold);
    }
    W.slots[next].state = SLOT_DRAWING;
    W.current_slot = next;
    if (present_fence) *present_fence = W.slots[next].present_fence;
    W.slots[next].present_fence = 0;
    return next;
}
