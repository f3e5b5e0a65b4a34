// FLAC decoding of CHD audio hunks from memory.
//
// A CHD stores bare FLAC frames (16-bit stereo, 44100 Hz) without the
// stream header; the decoder is fed a made-up header first. The frames are
// followed by other data, so the decoder also reports how many input bytes
// the frames took.
#pragma once
#include "platform/types.h"

struct ChdFlac;

ChdFlac* chd_flac_create();
void chd_flac_destroy(ChdFlac* f);
// Decodes `dst_bytes` / 4 stereo samples from `src` into `dst` as
// big-endian 16-bit values, left then right. `block_size` is the encoder's
// samples per frame. On success `*used` is the number of `src` bytes the
// frames occupied.
bool chd_flac_decode(ChdFlac* f, const u8* src, u32 src_len, u8* dst, u32 dst_bytes, u32 block_size, u32* used);
