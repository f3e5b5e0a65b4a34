// The SIO0 port's save-state blob: registers, both protocols (pads and
// cards) and the transfer timing, 565 bytes little-endian. The pads' host
// inputs and the card images are not in it (the sampling rewrites the
// inputs every frame; the cards live in their files). Older blobs of 561,
// 557 and 541 bytes still load.
#pragma once
#include "platform/types.h"

constexpr u32 SIO_STATE_SIZE = 565;

struct SioStateLayout {
    u32 section_end[5];   // header, pads, cards, timing, trailer: 10, 38, 475, 533, 565
};

u32  sio_state_size(void);
void sio_state_save(u8* out);                        // SIO_STATE_SIZE bytes; null writes nothing
void sio_state_layout(SioStateLayout* out);
bool sio_state_size_valid(const u8* data, u32 size); // 565, 561, 557 or 541 bytes
// False, with nothing changed, for a wrong size or any value out of its range.
bool sio_state_load(const u8* data, u32 size);
