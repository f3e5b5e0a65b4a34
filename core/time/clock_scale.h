// Guest cycle scale: the per-frame hook the VBlank event calls.
#pragma once

// Re-tests the divisor's guest-memory conditions once per VBlank.
void clock_evaluate_divisor_gate(void);
