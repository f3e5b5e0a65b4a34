// Host stack depth samples for the run report: the frame pump notes its
// frame number and stack depth once per frame; the deepest depth is kept,
// and every frame whose number is a multiple of 128 adds a sample to a
// 512-entry ring.
#pragma once
#include "platform/types.h"

constexpr u32 STACK_SAMPLE_RING = 512;
constexpr u32 STACK_SAMPLE_STRIDE = 128;

struct StackSample {
    u32 frame;
    u32 kb;
};
struct StackProfile {
    StackSample now;   // the last frame noted
    u32 max_kb;        // deepest seen
    u64 count;         // samples ever added to the ring
};

void host_note_stack_sample(u32 frame, u32 kb);
StackProfile host_stack_profile(void);
StackSample host_stack_sample_get(u64 index);   // index modulo the ring
