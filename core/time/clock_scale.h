// Guest cycle scale: a divisor N (1..64) on the cycles that instructions
// charge, applied as the 16.16 ratio clock_ratio (about 1/N) with its
// carry (core/abi/cpu_context.h), so the guest CPU gets N times as many
// instructions per frame while device time runs on unchanged. The divisor
// may be gated by an enable switch (a mod turns it on) and by up to eight
// guest-RAM conditions re-tested once per VBlank; while a gate is shut the
// ratio is 1.0. Also the VSync-wait skip sites. Start-up configures them
// from the game configuration.
#pragma once
#include "platform/types.h"

// Re-tests the divisor's guest-memory conditions once per VBlank.
void clock_evaluate_divisor_gate(void);

void clock_set_divisor(u32 n);              // 1..64; 0 counts as 1, above 64 as 64
u32 clock_get_divisor(void);                // the configured divisor
u32 clock_get_effective_divisor(void);      // the divisor in force (1 while gated off)
void clock_set_divisor_needs_enable(bool on);
// Ignored while the mod runtime refuses host services.
void clock_set_divisor_enabled(bool on);
void clock_clear_divisor_conditions(void);
// One gate condition: (guest value of `size` bytes & mask) == value & mask.
// False (nothing kept) when 8 exist, the size is not 1, 2 or 4, or the
// physical address is not aligned to it or not in main RAM. Adding one
// puts the ratio to 1.0 until the next evaluation.
bool clock_add_divisor_condition(u32 address, u32 size, u32 value, u32 mask);
// Reads guest memory for the conditions: (address, size) -> little-endian value.
typedef u32 (*ClockConditionReader)(u32 address, u32 size);
void clock_set_condition_reader(ClockConditionReader reader);

// The save-state payload (three words: the ratio's carry, the enable
// switch, the gate's verdict), and the same as little-endian bytes for
// the chunk list; the chunk load refuses any size but 12.
constexpr u32 CLOCK_DIVISOR_CHUNK_SIZE = 12;
void clock_save_divisor_state(u32 out[3]);
void clock_load_divisor_state(const u32 in[3]);
u32 clock_divisor_chunk_size(void);
void clock_save_divisor_chunk(u8* out);
bool clock_load_divisor_chunk(const u8* in, u32 size);

// VSync-wait skip sites; at most 48 of each kind (false when full).
bool clock_add_horizon_site(u32 address);
bool clock_add_extra_horizon_site(u32 address);
