// The host window module: the game window (one per run), the hidden
// OpenGL validation window, the OpenGL attributes and the initial window
// size, and the surfaces the software present path draws through: the
// SDL renderer, its streaming texture and the CPU present and staging
// buffers. Emulation thread only; SDL2's video subsystem underneath.
#pragma once
#include "platform/types.h"

#include <cstddef>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

void host_set_game_window(SDL_Window* window);
SDL_Window* host_game_window();
void host_close_window();                 // destroys the game window (tests)
void host_set_hidden_gl_window(SDL_Window* window);
SDL_Window* host_hidden_gl_window();
// The OpenGL pipeline started on one of the windows.
void host_set_gl_started(bool started);
bool host_gl_started();

// Requests an OpenGL 3.3 core-profile context with double buffering and an
// 8-bit stencil buffer; called before each OpenGL window is created.
void host_gl_set_attributes();

// The primary display's usable area as the size rule sees it.
struct UsableBounds {
    bool known;   // false: the query failed
    i32 w, h;
};
// The initial window size rule for a configured width (0 or less:
// automatic) and the display aspect a:b.
void host_window_size_for(const UsableBounds& bounds, i32 configured_width, i32 a, i32 b, i32* width, i32* height);
// The same with the primary display's usable bounds; *width carries the
// configured width in.
void host_compute_window_size(i32* width, i32* height, i32 a, i32 b);
// Window size override: both values set and within 640..7680 and
// 480..4320 replace the size; true when they did.
bool host_window_size_override(const char* width_text, const char* height_text, i32* width, i32* height);

// Internal scale for a line request (-1: the display's height) by the rule
// of the internal-resolution set-up, capped at `cap`.
i32 host_scale_for_lines(i32 lines, i32 reference_lines, i32 display_height, i32 cap, i32 supersample);

// Creates the window's SDL renderer; with request >= 2 its vsync is turned
// on. It becomes the present renderer. Null on failure.
SDL_Renderer* host_create_sdl_renderer(SDL_Window* window, i32 request);
SDL_Renderer* host_present_renderer();
// The CPU present buffer (32-bit pixels, grows only). False on allocation
// failure, with the old buffer kept.
bool host_present_buffer_reserve(size_t pixels);
u32* host_present_buffer();
size_t host_present_buffer_capacity();
// The streaming texture (32-bit ARGB), grown to cover width x height: 0,
// or -1 with the old texture kept.
i32 host_present_texture_ensure(i32 width, i32 height);
SDL_Texture* host_present_texture();
void host_present_texture_size(i32* width, i32* height);
// The staging buffer of min(scale, 4)^2 x 640 x 576 pixels, allocated once.
bool host_staging_buffer_alloc(i32 scale);
size_t host_staging_buffer_pixels();
// Destroys the texture and the renderer and frees both buffers.
void host_release_present_surfaces();
