// Precision tracking shadows: the part the bus calls.
#pragma once
#include "platform/types.h"

// Marks the shadow of a word written by DMA or the host as stale.
void pgxp_invalidate_word(u32 address);
