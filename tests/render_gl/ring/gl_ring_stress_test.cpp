// The ring under load (and, in the ThreadSanitizer build, under watch): a
// producer commits records of random sizes, wrapping the ring many times,
// marks frames with 1 to 8 frames in flight, drains, syncs and releases,
// and stops with records still pending. The consumer must see every
// committed record once, in order, never a filler, with the GL context
// current on the executing thread alone.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "tests/render_gl/ring/ring_fake.h"

namespace {
struct StressCheck {
    u32 next = 0;      // index of the next record the consumer expects
    u32 faults = 0;    // records out of order, damaged, or fillers
};

u32 random_payload(std::mt19937& rng) {
    const u32 pick = rng() % 1000;
    if (pick < 900) return rng() % 64;          // small state and draw records
    if (pick < 995) return rng() % 4096;        // uploads
    return 65536 + rng() % (256 * 1024);        // big uploads: ring-full waits
}

// Payload: the record's index, then bytes derived from it.
void fill(u8* p, u32 bytes, u32 index) {
    u8 head[4];
    std::memcpy(head, &index, 4);
    for (u32 i = 0; i < bytes; ++i) p[i] = i < 4 ? head[i] : (u8)(index + i);
}

bool intact(const u8* p, u32 bytes, u32 index) {
    for (u32 i = 0; i < bytes; ++i) {
        const u8 want = i < 4 ? (u8)(index >> (8 * i)) : (u8)(index + i);
        if (p[i] != want) return false;
    }
    return true;
}

TEST(GlRingStress, EveryRecordOnceInOrderWithOneContextOwner) {
    for (i32 max_frames = 1; max_frames <= 8; ++max_frames) {
        RingFake fake;
        StressCheck check;
        u32 committed = 0;
        fake.keep_payloads = false;
        fake.on_execute = [&check](const RenderRingRecord* h, const u8* payload) {
            const u32 index = check.next++;
            const bool ok = h->opcode == (s16)(1 + index % 41) && h->size % 16 == 0 &&
                            h->sub == (s16)(index & 0x7FFF) && intact(payload, h->payload_bytes, index);
            if (!ok) check.faults++;
        };
        RenderThreadConfig c = fake.config(max_frames);
        ASSERT_EQ(gl_ring_start(&c), 1);
        std::mt19937 rng(1234u + (u32)max_frames);
        for (int op = 0; op < 6000; ++op) {
            const u32 pick = rng() % 100;
            if (pick < 85) {
                const u32 bytes = random_payload(rng);
                u8* p = static_cast<u8*>(gl_ring_reserve((s16)(1 + committed % 41),
                                                         (s16)(committed & 0x7FFF), bytes));
                ASSERT_NE(p, nullptr);
                fill(p, bytes, committed);
                gl_ring_commit();
                committed++;
            } else if (pick < 95) {
                gl_ring_mark_frame();
                ASSERT_LE(ring_stats().frames_produced - ring_stats().frames_consumed, (u64)max_frames);
            } else if (pick < 97) {
                gl_ring_drain();
                ASSERT_EQ(check.next, committed) << "drain returned early";
            } else {
                gl_ring_sync("stress");
                ASSERT_EQ(check.next, committed) << "sync returned before the ring ran dry";
                ASSERT_TRUE(fake.owns_context());
                if (rng() % 2) gl_ring_mark_frame();
                gl_ring_release_sync();
            }
        }
        for (int i = 0; i < 50; ++i) {   // left pending for the stop
            u8* p = static_cast<u8*>(gl_ring_reserve((s16)(1 + committed % 41), (s16)(committed & 0x7FFF), 24));
            ASSERT_NE(p, nullptr);
            fill(p, 24, committed++);
            gl_ring_commit();
        }
        gl_ring_stop();
        const RenderThreadStats st = ring_stats();
        EXPECT_EQ(check.next, committed) << "max_frames " << max_frames;
        EXPECT_EQ(check.faults, 0u) << "max_frames " << max_frames;
        EXPECT_EQ(fake.context_faults.load(), 0) << "max_frames " << max_frames;
        EXPECT_TRUE(fake.owns_context());
        EXPECT_EQ(st.records, committed);
        EXPECT_EQ(st.frames_produced, st.frames_consumed) << "every frame was consumed by the stop";
        EXPECT_EQ(st.acquires, st.releases);
        EXPECT_LE(st.ring_high_water, k_ring_min_bytes);
        EXPECT_GT(st.bytes, 2 * k_ring_min_bytes) << "the ring wrapped";
    }
}
}  // namespace
