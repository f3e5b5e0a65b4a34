// Small start-up values: the guest-memory reader of the guest clock's gate
// conditions, the per-run frame state reset, and the netplay split view's
// display aspect.
#pragma once
#include "platform/types.h"

// Little-endian value of `size` bytes of guest RAM at `address` (each byte's
// address wrapped into RAM); 0 without RAM or for size 0.
u32 host_read_guest_le(u32 address, u32 size);
// Clears the frame pump's per-run state and the GPU's VBlank-pending flag
// before the guest starts.
void host_reset_frame_state();
// With netplay and a vertical-split local viewport of the game
// configuration: the split view on for the local player and the display
// aspect its mode gives; otherwise the split view off.
void host_apply_netplay_split_aspect(bool netplay_requested);
