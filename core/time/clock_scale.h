// Guest cycle scale: a divisor on the cycles that instructions charge,
// optionally gated by guest-memory conditions or by a mod, and the VSync-
// wait skip sites. Start-up configures them from the game configuration.
#pragma once
#include "platform/types.h"

// Re-tests the divisor's guest-memory conditions once per VBlank.
void clock_evaluate_divisor_gate(void);

void clock_set_divisor(u32 n);              // 1..64; 0 counts as 1
u32 clock_get_divisor(void);
void clock_set_divisor_needs_enable(bool on);
void clock_set_divisor_enabled(bool on);
void clock_clear_divisor_conditions(void);
// One gate condition (size 1, 2 or 4); at most 8, false when full.
bool clock_add_divisor_condition(u32 address, u32 size, u32 value, u32 mask);
// Reads guest memory for the conditions: (address, size) -> little-endian value.
typedef u32 (*ClockConditionReader)(u32 address, u32 size);
void clock_set_condition_reader(ClockConditionReader reader);

// VSync-wait skip sites; at most 48 of each kind (false when full).
bool clock_add_horizon_site(u32 address);
bool clock_add_extra_horizon_site(u32 address);
