// The LZMA decoder of the "cdlz" codec: raw LZMA1 (no header, no end
// marker) with the properties the CHD encoder always uses (lc 3, lp 0,
// pb 2), whose output size is known and which starts afresh in every
// hunk. The output buffer is the whole dictionary, so matches copy inside
// it with no window to wrap around; the bits of literals decode without
// branches, since on data that does not compress they are a coin toss
// that no branch predictor guesses.
#pragma once
#include "platform/types.h"

// The adaptive probabilities of one stream.
struct ChdLzma {
    u16 probs[7319];
};

// Decodes `src` into exactly `dst_len` bytes of `dst`. False when the data
// is damaged: a distance before the start, a match past the end, the
// input running out before the output is full, or a stream that does not
// end where the output does.
bool chd_lzma_decode(ChdLzma* z, const u8* src, u32 src_len, u8* dst, u32 dst_len);
