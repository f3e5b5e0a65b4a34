// The counters other threads read. Also built with ThreadSanitizer
// (cmake/tsan.cmake): the timed pair must never come out torn.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "present/framegen/framegen.h"
#include "present/framegen/framegen_counts.h"

namespace {
TEST(FramegenCounts, PresentsAreCountedAndEachPointerMayBeNull) {
    framegen_counts_reset_for_test();
    framegen_count_generated_present();
    framegen_count_generated_present();
    framegen_count_real_present();
    u64 generated = 0, real = 0;
    framegen_get_counts(&generated, &real);
    EXPECT_EQ(generated, 2u);
    EXPECT_EQ(real, 1u);
    framegen_get_counts(nullptr, nullptr);
    framegen_add_timed_generation(1500);
    u64 g = 0, frames = 0, ns = 0;
    framegen_read_timing(&g, &frames, &ns);
    EXPECT_EQ(g, 2u);
    EXPECT_EQ(frames, 1u);
    EXPECT_EQ(ns, 1500u);
    framegen_read_timing(nullptr, nullptr, nullptr);
    framegen_counts_reset_for_test();
}

// Every generation costs 1000 ns, so a consistent pair always has
// ns == 1000 x frames; a torn read would show one half ahead of the other.
TEST(FramegenCounts, TheTimedPairIsNeverTorn) {
    framegen_counts_reset_for_test();
    constexpr u64 k_writes = 200000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (u64 i = 0; i < k_writes; ++i) framegen_add_timed_generation(1000);
        done.store(true);
    });
    u64 reads = 0, torn = 0, last = 0;
    bool backwards = false;
    while (!done.load() || reads == 0) {
        u64 frames = 0, ns = 0;
        framegen_read_timing(nullptr, &frames, &ns);
        if (ns != frames * 1000) ++torn;
        if (frames < last) backwards = true;
        last = frames;
        ++reads;
    }
    writer.join();
    u64 frames = 0, ns = 0;
    framegen_read_timing(nullptr, &frames, &ns);
    EXPECT_EQ(torn, 0u);
    EXPECT_FALSE(backwards);
    EXPECT_EQ(frames, k_writes);
    EXPECT_EQ(ns, k_writes * 1000);
    framegen_counts_reset_for_test();
}
}  // namespace
