// Plug-in samples: ADPCM data kept outside sound RAM in 31 slots, played on
// the SPU's extra voices 24-47 (one beside each guest voice) or, once, by a
// guest voice bound to a slot. Voice numbers here are 0..23; a setup is a
// voice register block (volumes, pitch, start, envelope words, repeat) whose
// addresses are offsets into the slot. Mode bit 0 selects noise, bit 1 the
// reverb input.
#pragma once
#include "platform/types.h"

constexpr u32 SPU_SAMPLE_SLOTS = 31;   // slots 1..31; 0 means sound RAM

// Copies the data (length a multiple of 16, up to 0x80000) into the slot; a
// slot already taken accepts only the same bytes again.
bool spu_sample_register(u32 slot, const u8* data, u32 length);
// The guest voice's next key-on plays from the slot (0 unbinds).
bool spu_sample_bind_voice(u32 voice, u32 slot);
// Keys extra voice 24 + voice on with the setup and mode.
bool spu_sample_start_voice(u32 voice, u32 slot, const u16 setup[8], u32 mode);
void spu_sample_key_off(u32 mask);                  // bit n: extra voice 24 + n, if active
void spu_sample_set_volume(u32 voice, u16 left, u16 right);
u32  spu_sample_voice_mask(void);                   // bit n: extra voice 24 + n is active
