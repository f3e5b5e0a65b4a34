// The optional floating-point shadow mixer beside the SPU's integer mix.
// The mixer asks whether it is on at the start of every chunk and hands it
// each finished chunk, which it may replace with its own mix.
#pragma once
#include "platform/types.h"

bool spu_shadow_is_enabled(void);
void spu_shadow_reset(void);
void spu_shadow_process(s16* frames, u32 count);   // interleaved left, right
