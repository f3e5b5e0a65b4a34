// The present-thread worker with fake callbacks (no OpenGL): slot order,
// waiting for a free slot, fences travelling with the slots, stopping with
// slots queued, and the refusals. Runs under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "render_gl/ring/gl_present_worker.h"

namespace {
// The present callback answers fence 100 + n for its n-th present and can
// be held back, so a test decides when a slot comes free.
struct FakePresenter {
    // Guards the two lists and next_fence, which the present thread changes while a test reads
    // them. The flags and the context count are atomics and are used without it.
    std::mutex lock;
    std::vector<std::pair<i32, u64>> presented;   // (slot, render fence)
    std::vector<u64> deleted;
    std::atomic<bool> hold{false};
    // Context acquires minus releases: 1 while the present thread holds its context, and back to 0
    // once it has let go.
    std::atomic<i32> contexts{0};
    std::atomic<bool> refuse_context{false};
    u64 next_fence = 100;
} g_fake;

i32 fake_context(u64, i32 acquire) {
    // A refused acquire leaves before the count changes, so the balance checked in TearDown stays
    // at 0.
    if (acquire && g_fake.refuse_context.load()) return 0;
    g_fake.contexts.fetch_add(acquire ? 1 : -1);
    return 1;
}

u64 fake_present(u64, i32 slot, u64 fence) {
    while (g_fake.hold.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    // Taken only after the hold loop. Waiting with the lock held would block a test that calls
    // presented_count while the presenter is held back.
    std::lock_guard<std::mutex> guard(g_fake.lock);
    g_fake.presented.emplace_back(slot, fence);
    return g_fake.next_fence++;
}

void fake_delete(u64, u64 fence) {
    std::lock_guard<std::mutex> guard(g_fake.lock);
    g_fake.deleted.push_back(fence);
}

// The values are positional and must follow the member order of PresentThreadConfig.
PresentThreadConfig config(i32 slots) { return {slots, fake_context, fake_present, fake_delete, 7}; }

size_t presented_count() {
    std::lock_guard<std::mutex> guard(g_fake.lock);
    return g_fake.presented.size();
}

// Polls for at least four seconds (20000 sleeps of 200 microseconds) before giving up, so a
// present that never comes fails the test and does not hang it.
bool eventually(size_t presents) {
    for (int i = 0; i < 20000 && presented_count() < presents; ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    return presented_count() >= presents;
}

class PresentWorker : public ::testing::Test {
protected:
    void SetUp() override {
        g_fake.presented.clear();
        g_fake.deleted.clear();
        g_fake.hold = false;
        g_fake.refuse_context = false;
        g_fake.next_fence = 100;
    }
    void TearDown() override {
        // Has to come before the stop: stop presents what is still queued, and a callback held
        // back by this flag would never return. It matters when a test leaves early through a
        // failed ASSERT.
        g_fake.hold = false;
        gl_present_worker_stop();
        EXPECT_EQ(gl_present_worker_current_slot(), -1);
        EXPECT_EQ(g_fake.contexts.load(), 0) << "the present thread let its context go";
    }
};

TEST_F(PresentWorker, RefusesBadConfigsAndAFailedContext) {
    EXPECT_EQ(gl_present_worker_current_slot(), -1) << "before any start";
    EXPECT_EQ(gl_present_worker_start(nullptr), 0);
    for (i32 slots : {1, 5, 0, -3}) {
        const PresentThreadConfig c = config(slots);
        EXPECT_EQ(gl_present_worker_start(&c), 0) << slots << " slots";
    }
    PresentThreadConfig no_present = config(2);
    no_present.present = nullptr;
    EXPECT_EQ(gl_present_worker_start(&no_present), 0);
    PresentThreadConfig no_context = config(2);
    no_context.context = nullptr;
    EXPECT_EQ(gl_present_worker_start(&no_context), 0);
    // The config is valid here, so the refusal can come only from the thread's own acquire. Start
    // therefore has to learn that result before it returns.
    g_fake.refuse_context = true;
    const PresentThreadConfig c = config(3);
    EXPECT_EQ(gl_present_worker_start(&c), 0) << "the thread got no context";
    EXPECT_EQ(gl_present_worker_current_slot(), -1);
    // Starts nonzero to show that submit overwrites it with 0 even when it refuses.
    u64 fence = 5;
    EXPECT_EQ(gl_present_worker_submit(1, &fence), -1) << "no worker: the caller swaps itself";
    EXPECT_EQ(fence, 0u);
}

TEST_F(PresentWorker, TwoSlotsAlternateAndASecondSubmitWaitsForTheFirstPresent) {
    const PresentThreadConfig c = config(2);
    ASSERT_EQ(gl_present_worker_start(&c), 1);
    EXPECT_EQ(gl_present_worker_start(&c), 0) << "one worker at a time";
    // Drawing begins in slot 0. A submit queues the current slot and returns the next one to draw
    // in, so the first submit below queues slot 0 and answers 1.
    EXPECT_EQ(gl_present_worker_current_slot(), 0);
    g_fake.hold = true;
    u64 fence = 9;
    EXPECT_EQ(gl_present_worker_submit(11, &fence), 1) << "slot 1 was free at once";
    EXPECT_EQ(fence, 0u) << "a slot's first use brings no fence";
    // A value that none of the submits in these tests returns, so it means the submitter has not
    // come back yet.
    std::atomic<i32> second{-2};
    u64 second_fence = 9;
    std::thread submitter([&] { second.store(gl_present_worker_submit(12, &second_fence)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(second.load(), -2) << "slot 0 is still being presented";
    g_fake.hold = false;
    // The join also makes the plain second_fence readable here, as the other thread has finished
    // writing it.
    submitter.join();
    EXPECT_EQ(second.load(), 0);
    EXPECT_EQ(second_fence, 100u) << "the reused slot hands back its present fence";
    // The second submit waits only for slot 0 to come free. Its own slot 1 may still be on its way
    // to the presenter, so the list is not read before both have arrived.
    ASSERT_TRUE(eventually(2));
    std::lock_guard<std::mutex> guard(g_fake.lock);
    EXPECT_EQ(g_fake.presented[0], std::make_pair(0, (u64)11));
    EXPECT_EQ(g_fake.presented[1], std::make_pair(1, (u64)12));
}

TEST_F(PresentWorker, StopPresentsWhatIsQueuedAndDeletesTheLeftoverFences) {
    const PresentThreadConfig c = config(3);
    ASSERT_EQ(gl_present_worker_start(&c), 1);
    g_fake.hold = true;
    u64 fence = 0;
    // With three slots neither submit has to wait: the first queues slot 0 and moves to 1, the
    // second queues slot 1 and moves to 2.
    EXPECT_EQ(gl_present_worker_submit(21, &fence), 1);
    EXPECT_EQ(gl_present_worker_submit(22, &fence), 2);
    // Stop runs on a thread of its own because it cannot finish while the presenter is held, and
    // this thread has to lift the hold.
    std::thread stopper([] { gl_present_worker_stop(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    g_fake.hold = false;
    stopper.join();
    EXPECT_EQ(gl_present_worker_current_slot(), -1) << "after stop";
    std::lock_guard<std::mutex> guard(g_fake.lock);
    ASSERT_EQ(g_fake.presented.size(), 2u) << "both queued slots were presented";
    EXPECT_EQ(g_fake.presented[1], std::make_pair(1, (u64)22));
    // Slots 0 and 1 were presented with fences 100 and 101 but never claimed again, so their
    // fences go to the deleter.
    EXPECT_EQ(g_fake.deleted, (std::vector<u64>{100, 101})) << "nobody waits on these any more";
}

// Many frames through three slots: each render fence is presented once, in
// order, and every present fence comes back exactly once (to the renderer
// when its slot is claimed again, or to the deleter at stop).
TEST_F(PresentWorker, ManyFramesKeepOrderAndLoseNoFence) {
    const PresentThreadConfig c = config(3);
    ASSERT_EQ(gl_present_worker_start(&c), 1);
    std::vector<u64> returned;
    for (u64 frame = 1; frame <= 500; ++frame) {
        u64 fence = 0;
        ASSERT_GE(gl_present_worker_submit(frame, &fence), 0);
        // Frames 1 and 2 move into the unused slots 1 and 2 and bring no fence. Frame 3 claims
        // slot 0 again and gets 100, so 498 fences come back here and the last two are left for
        // stop.
        if (fence) returned.push_back(fence);
    }
    gl_present_worker_stop();
    std::lock_guard<std::mutex> guard(g_fake.lock);
    ASSERT_EQ(g_fake.presented.size(), 500u);
    for (u64 i = 0; i < 500; ++i) EXPECT_EQ(g_fake.presented[i].second, i + 1);
    returned.insert(returned.end(), g_fake.deleted.begin(), g_fake.deleted.end());
    // After sorting the two sources together, a lost or doubled fence shows up as an entry that is
    // not 100 + i.
    std::sort(returned.begin(), returned.end());
    ASSERT_EQ(returned.size(), 500u);
    for (u64 i = 0; i < 500; ++i) EXPECT_EQ(returned[i], 100 + i);
}
}  // namespace
