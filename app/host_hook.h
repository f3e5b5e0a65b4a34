// The host's per-VBlank work and the game window it serves.
#pragma once

struct SDL_Window;

// Registered with the GPU; runs once per guest VBlank on the emulation
// thread, deep inside guest execution.
void host_vblank_hook();
void host_set_game_window(SDL_Window* window);
SDL_Window* host_game_window();
void host_close_window();
