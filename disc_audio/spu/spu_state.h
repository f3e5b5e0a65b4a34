// SPU save-state chunks: the registers, voices and internal state in one
// chunk, sound RAM in another (the CD audio ring has its own, in spu.h).
//
// The state chunk has one of four sizes: with or without the plug-in voices,
// each with or without the trailing sub-sample remainder (older saves lack
// it). A load checks everything into a copy first and either applies all of
// it or refuses and leaves the SPU as it was.
#pragma once
#include "platform/types.h"

constexpr u32 SPU_STATE_SIZE = 3316;               // guest voices only
constexpr u32 SPU_STATE_SIZE_PLUGINS = 6460;       // with the plug-in voices
constexpr u32 SPU_STATE_SIZE_OLD = 3312;           // both without the remainder
constexpr u32 SPU_STATE_SIZE_PLUGINS_OLD = 6456;

u32  spu_state_size(void);                 // the size spu_save_state writes now
bool spu_state_size_valid(u32 size);       // one of the four sizes
// Catches the SPU up, then writes the chunk; answers the bytes written.
// With no buffer it only answers the size.
u32  spu_save_state(u8* out);
bool spu_load_state(const u8* data, u32 size);

// Sound RAM chunk: exactly spu_ram_size() bytes of spu_get_ram(); any other
// size is refused and changes nothing.
bool spu_load_ram(const u8* data, u32 size);

// CRC-32 of the three parts of a freshly written state chunk: the register
// file, the 24 guest voice records, and the rest.
struct SpuStateCrc {
    u32 registers, voices, rest;
};
void spu_state_crc(SpuStateCrc* out);
