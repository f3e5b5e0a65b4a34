// Switching the game window between windowed (0), borderless desktop (1)
// and exclusive fullscreen (2). Emulation thread only.
#pragma once
#include "platform/types.h"

struct SDL_Window;

// 0 on success or when the mode is already current; -1 on a bad mode
// (>= 3), a missing window or a failing platform call.
i32 host_apply_fullscreen_mode(SDL_Window* window, i32 mode);
i32 host_fullscreen_mode();
