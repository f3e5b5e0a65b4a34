// A consuming fake for the command ring: it records what the render thread
// executes, checks that the GL context is current on exactly the thread
// that runs records, and stands in for the timer and the clock.
#pragma once
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "render_gl/ring/gl_clock.h"
#include "render_gl/ring/gl_ring.h"

struct RingSeen {
    RenderRingRecord header;
    std::vector<u8> payload;
    const u8* at;   // where the header lay in the ring
};

struct RingFake {
    // The context's owner; the thread that creates the fake holds it.
    std::mutex owner_lock;
    std::thread::id owner = std::this_thread::get_id();
    std::atomic<int> context_faults{0};
    std::atomic<int> acquires{0};

    // Render thread only; read after a drain or a stop.
    std::vector<RingSeen> seen;
    std::function<void(const RenderRingRecord*, const u8*)> on_execute;
    bool keep_payloads = true;

    std::atomic<int> timer_calls{0};
    std::atomic<u64> timer_last_now{0};
    std::atomic<u64> timer_next{0};   // what the timer answers

    void take_context(bool acquire) {
        std::lock_guard<std::mutex> hold(owner_lock);
        const std::thread::id self = std::this_thread::get_id();
        if (acquire) {
            if (owner != std::thread::id()) context_faults++;
            owner = self;
            acquires++;
        } else {
            if (owner != self) context_faults++;
            owner = std::thread::id();
        }
    }
    bool owns_context() {
        std::lock_guard<std::mutex> hold(owner_lock);
        return owner == std::this_thread::get_id();
    }

    static RingFake* from(u64 user) { return reinterpret_cast<RingFake*>(user); }
    static void execute(u64 user, const RenderRingRecord* h, const u8* payload) {
        RingFake* f = from(user);
        if (!f->owns_context()) f->context_faults++;
        RingSeen s{*h, {}, reinterpret_cast<const u8*>(h)};
        if (f->keep_payloads) s.payload.assign(payload, payload + h->payload_bytes);
        f->seen.push_back(std::move(s));
        if (f->on_execute) f->on_execute(h, payload);
    }
    static i32 context(u64 user, i32 acquire) {
        from(user)->take_context(acquire != 0);
        return 1;
    }
    static u64 timer(u64 user, u64 now_ns) {
        RingFake* f = from(user);
        f->timer_last_now = now_ns;
        f->timer_calls++;
        return f->timer_next.load();
    }

    RenderThreadConfig config(i32 max_frames = 2, u64 ring_bytes = k_ring_min_bytes) {
        return RenderThreadConfig{ring_bytes, max_frames, execute, context,
                                  reinterpret_cast<u64>(this), timer};
    }
};

// A clock that moves only when a test moves it.
inline std::atomic<u64> g_fake_now{1000};
inline u64 fake_clock_now(void) { return g_fake_now.load(); }

// Commits one record whose payload is `bytes` copies of `fill`; false when refused.
inline bool ring_put(s16 opcode, u32 bytes, u8 fill = 0, s16 sub = 0) {
    u8* p = static_cast<u8*>(gl_ring_reserve(opcode, sub, bytes));
    if (!p) return false;
    for (u32 i = 0; i < bytes; ++i) p[i] = fill;
    gl_ring_commit();
    return true;
}

inline RenderThreadStats ring_stats(void) {
    RenderThreadStats s{};
    gl_ring_get_stats(&s);
    return s;
}
