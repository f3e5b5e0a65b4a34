// Sampling another thread's native stack: the frames of a running thread
// come back named, and a thread that cannot answer gives nothing within the
// time allowed.
#include "platform/thread_stack.h"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

std::atomic<bool> g_stop{false};

}  // namespace

extern "C" __attribute__((noinline)) void corvane_test_sampled_spin(void) {
    while (!g_stop.load(std::memory_order_relaxed)) {
    }
}

namespace {

// Runs body on a thread that publishes its reference first.
struct Subject {
    PlatformThreadRef ref = {};
    std::atomic<bool> ready{false};
    std::thread thread;
    template <typename F>
    explicit Subject(F body)
        : thread([this, body] {
              ref = platform_thread_self();
              ready = true;
              body();
          }) {
        while (!ready) std::this_thread::yield();
    }
    ~Subject() {
        g_stop = true;
        thread.join();
        g_stop = false;
    }
};

}  // namespace

TEST(ThreadStack, ARunningThreadsFramesComeBackNamed) {
    ASSERT_TRUE(platform_stack_sampler_init());
    ASSERT_TRUE(platform_stack_sampler_init()) << "a second set-up is harmless";
    Subject subject(corvane_test_sampled_spin);
    PlatformStackCapture c;
    ASSERT_TRUE(platform_capture_thread_stack(subject.ref, 1000, &c));
    ASSERT_GT(c.count, 1);
    EXPECT_EQ(c.frames[0], c.pc);
    EXPECT_NE(c.sp, 0u);
    bool named = false;
    for (int i = 0; i < c.count; ++i) {
        PlatformCodeName name;
        if (platform_describe_code_address(i == 0 ? c.frames[i] : c.frames[i] - 1, &name) && name.has_symbol)
            named = named || std::string(name.symbol) == "corvane_test_sampled_spin";
    }
    EXPECT_TRUE(named);
    // The sampled thread ran on: a second capture works as well.
    EXPECT_TRUE(platform_capture_thread_stack(subject.ref, 1000, &c));
}

TEST(ThreadStack, NoAnswerNoStack) {
    ASSERT_TRUE(platform_stack_sampler_init());
    PlatformStackCapture c;
    EXPECT_FALSE(platform_capture_thread_stack(platform_thread_self(), 50, &c)) << "a thread cannot sample itself";
    EXPECT_FALSE(platform_capture_thread_stack(PlatformThreadRef{}, 50, &c)) << "no thread recorded";
    // A thread that holds every signal back never answers.
    Subject deaf([] {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        corvane_test_sampled_spin();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(platform_capture_thread_stack(deaf.ref, 50, &c));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // The next capture of an answering thread is not confused by it.
    Subject subject(corvane_test_sampled_spin);
    EXPECT_TRUE(platform_capture_thread_stack(subject.ref, 1000, &c));
}

TEST(ThreadStack, DescribesTheProgramsOwnCode) {
    PlatformCodeName name;
    ASSERT_TRUE(platform_describe_code_address((uintptr_t)&corvane_test_sampled_spin + 2, &name));
    EXPECT_TRUE(name.has_symbol);
    EXPECT_STREQ(name.symbol, "corvane_test_sampled_spin");
    EXPECT_EQ(name.symbol_address, (uintptr_t)&corvane_test_sampled_spin);
    EXPECT_TRUE(name.has_module);
    EXPECT_GT(name.module_base, 0u);
    // A C++ name comes back demangled.
    ASSERT_TRUE(platform_describe_code_address((uintptr_t)&platform_capture_thread_stack, &name));
    EXPECT_EQ(std::string(name.symbol).rfind("platform_capture_thread_stack(", 0), 0u) << name.symbol;
}
