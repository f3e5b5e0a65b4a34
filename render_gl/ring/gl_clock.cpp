#include "render_gl/ring/gl_clock.h"

#include <atomic>

#include "platform/host_clock.h"

namespace {
// Read on the render and present threads while a test may swap it.
std::atomic<u64 (*)(void)> s_source{nullptr};
}  // namespace

u64 gl_clock_now_ns(void) {
    u64 (*source)(void) = s_source.load(std::memory_order_acquire);
    return source ? source() : clock_host_nanoseconds();
}

void gl_clock_set_source(u64 (*now_ns)(void)) { s_source.store(now_ns, std::memory_order_release); }
