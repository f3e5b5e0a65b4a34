// The counters are single atomic words. The timed pair is written between
// two increments of a sequence word (odd while a writer is inside), so a
// reader that sees the same even word before and after has both halves of
// one update.
#include "present/framegen/framegen_counts.h"

#include <atomic>

#include "present/framegen/framegen.h"

namespace {
std::atomic<u64> s_generated{0}, s_real{0};
std::atomic<u32> s_seq{0};
std::atomic<u64> s_timed_frames{0}, s_timed_ns{0};
}  // namespace

void framegen_count_generated_present() { s_generated.fetch_add(1); }
void framegen_count_real_present() { s_real.fetch_add(1); }

void framegen_add_timed_generation(u64 cost_ns) {
    s_seq.fetch_add(1);
    s_timed_ns.fetch_add(cost_ns);
    s_timed_frames.fetch_add(1);
    s_seq.fetch_add(1);
}

void framegen_read_timing(u64* generated, u64* timed_frames, u64* timed_ns) {
    u64 frames = 0, ns = 0;
    for (;;) {
        const u32 before = s_seq.load();
        if (before & 1) continue;
        frames = s_timed_frames.load();
        ns = s_timed_ns.load();
        if (s_seq.load() == before) break;
    }
    if (generated) *generated = s_generated.load();
    if (timed_frames) *timed_frames = frames;
    if (timed_ns) *timed_ns = ns;
}

void framegen_get_counts(u64* generated, u64* real) {
    if (generated) *generated = s_generated.load();
    if (real) *real = s_real.load();
}

void framegen_counts_reset_for_test() {
    for (auto* c : {&s_generated, &s_real, &s_timed_frames, &s_timed_ns}) c->store(0);
    s_seq.store(0);
}
