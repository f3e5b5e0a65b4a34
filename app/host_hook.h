// The host's per-VBlank work and the game window it serves.
#pragma once
#include "app/host_window.h"

// Registered with the GPU; runs once per guest VBlank on the emulation
// thread, deep inside guest execution.
void host_vblank_hook();
