/*
 * Keeps the latest and the deepest stack depth plus a ring of periodic samples, in plain statics
 * without locking.
 */
#include "app/crash/stack_samples.h"

namespace {
StackSample s_ring[STACK_SAMPLE_RING];
StackProfile s_profile;
}  // namespace

void host_note_stack_sample(u32 frame, u32 kb) {
    s_profile.now = StackSample{frame, kb};
    if (kb > s_profile.max_kb) s_profile.max_kb = kb;
    // The count is not wrapped, so the 513th sample reuses slot 0.
    if (frame % STACK_SAMPLE_STRIDE == 0) s_ring[s_profile.count++ % STACK_SAMPLE_RING] = StackSample{frame, kb};
}

StackProfile host_stack_profile(void) { return s_profile; }
StackSample host_stack_sample_get(u64 index) { return s_ring[index % STACK_SAMPLE_RING]; }
