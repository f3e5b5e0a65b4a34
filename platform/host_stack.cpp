// Host stack depth from the thread's stack bounds (read once per thread)
// or from the running fiber's own stack.
#include "platform/host_stack.h"

#include <pthread.h>

#include <cstdint>

#include "platform/fiber.h"

namespace {

struct StackRange {
    uintptr_t low = 0, high = 0;   // high is the base: stacks grow down
};

StackRange thread_stack(void) {
    StackRange r;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return r;
    void* addr = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
        r.low = (uintptr_t)addr;
        r.high = r.low + size;
    }
    pthread_attr_destroy(&attr);
    return r;
}

}  // namespace

size_t platform_host_stack_in_use(void) {
    thread_local const StackRange t_stack = thread_stack();
    const uintptr_t here = (uintptr_t)__builtin_frame_address(0);
    if (here >= t_stack.low && here < t_stack.high) return t_stack.high - here;
    const void* bottom = nullptr;
    size_t bytes = 0;
    if (psx_fiber_stack_range(psx_fiber_current(), &bottom, &bytes)) {
        const uintptr_t low = (uintptr_t)bottom, high = low + bytes;
        if (here >= low && here < high) return high - here;
    }
    return 0;
}
