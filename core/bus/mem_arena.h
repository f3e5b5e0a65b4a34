// Mod arenas: guest memory outside the console's RAM for mods and plug-ins.
// Bump allocation, never freed. The bus decodes an access as an arena
// access only when all of it lies below the arena's fill level.
//   expansion arena: 1 MiB at guest 0x9F000000 (physical 0x1F000000)
//   high arena:      8 MiB at guest 0x80800000 (physical 0x800000)
#pragma once
#include "platform/types.h"

constexpr u32 MEM_EXP_ARENA_SIZE = 0x100000;
constexpr u32 MEM_HIGH_ARENA_SIZE = 0x800000;

// alignment 0 (= 1) or a power of two up to 4096; 0 when it does not fit.
u32 mem_alloc_exp_arena(u32 length, u32 alignment);
u32 mem_alloc_high_arena(u32 length, u32 alignment);

// Save-state block: version 1, marker 0x800000, both fill levels, then the
// bytes of both arenas. Empty when both arenas are.
u32 mem_arena_state_size(void);
u32 mem_arena_state_check(void);
void mem_arena_state_write(u8* block);
bool mem_arena_state_validate(const u8* block, u32 size);
bool mem_arena_state_read(const u8* block, u32 size);
