// Fibers: switching, conversion and the stack guard.
#include <gtest/gtest.h>

#include <vector>

#include "platform/fiber.h"

namespace {
// The fiber needs its argument before its own handle exists, so self is filled in after creation
// and before the first switch.
struct PingPong {
    PsxFiber* main;
    PsxFiber* self;
    std::vector<int>* log;
};

void ping_entry(void* p) {
    auto* pp = static_cast<PingPong*>(p);
    // The loop never returns; the fiber is deleted while suspended. i lives on the fiber's own
    // stack, so the rising numbers show that the stack survives each switch.
    for (int i = 0;; ++i) {
        pp->log->push_back(100 + i);
        EXPECT_EQ(psx_fiber_current(), pp->self);
        psx_fiber_switch(pp->main);
    }
}

TEST(Fiber, SwitchesBackAndForthKeepingEachStack) {
    PsxFiber* main = psx_fiber_convert_thread();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(psx_fiber_convert_thread(), main) << "an already converted thread gets its fiber back";
    EXPECT_EQ(psx_fiber_current(), main);

    std::vector<int> log;
    PingPong a{main, nullptr, &log}, b{main, nullptr, &log};
    PsxFiber* fa = psx_fiber_create(64 * 1024, ping_entry, &a);
    PsxFiber* fb = psx_fiber_create(0, ping_entry, &b);
    ASSERT_NE(fa, nullptr);
    ASSERT_NE(fb, nullptr);
    a.self = fa;
    b.self = fb;
    for (int round = 0; round < 3; ++round) {
        psx_fiber_switch(fa);
        log.push_back(round);
        psx_fiber_switch(fb);
    }
    // Each round logs fiber a, the main loop, then fiber b: the second gives 101, 1, 101.
    EXPECT_EQ(log, (std::vector<int>{100, 0, 100, 101, 1, 101, 102, 2, 102}));
    EXPECT_EQ(psx_fiber_current(), main);
    psx_fiber_switch(main);   // to itself: nothing happens
    psx_fiber_delete(main);   // the running fiber is not freed
    EXPECT_EQ(psx_fiber_current(), main);
    psx_fiber_delete(fa);
    psx_fiber_delete(fb);
    psx_fiber_delete(nullptr);
}

// Volatile, so the compiler cannot assume that the recursion never ends.
volatile bool g_keep_going = true;

int recurse(int depth) {
    // Each frame takes over 1 KB, so a 64 KB stack is used up within 64 calls. Reading pad after
    // the call rules out a tail call.
    volatile char pad[1024];
    pad[0] = (char)depth;
    return (g_keep_going ? recurse(depth + 1) : 0) + pad[0];
}

void overflow_entry(void*) { recurse(0); }

TEST(FiberDeathTest, StackOverflowHitsTheGuardPage) {
    EXPECT_DEATH(
        {
            psx_fiber_convert_thread();
            PsxFiber* f = psx_fiber_create(64 * 1024, overflow_entry, nullptr);
            psx_fiber_switch(f);
        },
        "");
}

TEST(Fiber, CreateRefusesMissingEntry) { EXPECT_EQ(psx_fiber_create(0, nullptr, nullptr), nullptr); }
}  // namespace
