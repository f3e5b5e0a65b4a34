/*
 * Keeps the run's window pointers and the software present path's surfaces in file-level state,
 * and works out window sizes and internal scale. The present texture is created on the present
 * renderer, so the renderer has to exist first. The present buffer and the texture grow by
 * allocating the replacement before the old one is dropped, which leaves the old one usable on
 * failure. Releasing the surfaces resets pointers and sizes, so the same functions can build them
 * again.
 */
#include "app/host/host_window.h"

#include "app/options/resolution.h"
#include "app/options/run_options.h"
#include "input/menus/menu_overlay.h"

#include <SDL.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {
SDL_Window* s_window = nullptr;
SDL_Window* s_hidden_window = nullptr;
bool s_gl_started = false;

SDL_Renderer* s_renderer = nullptr;
SDL_Texture* s_texture = nullptr;
// The allocated size of the texture, which may exceed the frame last asked for.
i32 s_texture_w = 0, s_texture_h = 0;
u32* s_present = nullptr;
// Counted in pixels, not bytes, like the staging size below.
size_t s_present_capacity = 0;
u32* s_staging = nullptr;
size_t s_staging_pixels = 0;

constexpr size_t k_frame_pixels = 640 * 576;   // the largest display area at 1x

}  // namespace

// Only stores the pointer: a window set earlier is not destroyed by setting another.
void host_set_game_window(SDL_Window* window) { s_window = window; }
SDL_Window* host_game_window() { return s_window; }
void host_close_window() {
    if (s_window) SDL_DestroyWindow(s_window);
    s_window = nullptr;
}
void host_set_hidden_gl_window(SDL_Window* window) { s_hidden_window = window; }
SDL_Window* host_hidden_gl_window() { return s_hidden_window; }
void host_set_gl_started(bool started) { s_gl_started = started; }
bool host_gl_started() { return s_gl_started; }

void host_gl_set_attributes() {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
}

// All divisions are integer ones, so sizes round down. Automatic on 2560x1440 at 4:3: k = 1440 /
// 360 = 4, width 4 * 4 * 240 / 3 = 1280, height 960. At a usable height of 1040, k is 2 and the
// result is 640x480.
void host_window_size_for(const UsableBounds& bounds, i32 configured, i32 a, i32 b, i32* width, i32* height) {
    if (a <= 0 || b <= 0) a = 4, b = 3;
    const bool automatic = configured <= 0;
    const i32 fallback = std::max(640, a * 480 / b);
    i32 w;
    // Without a known width nothing can be clamped, so a configured width of 640 or more is taken
    // as it is.
    if (!bounds.known || bounds.w <= 0) {
        w = automatic ? fallback : std::max(640, configured);
    } else if (bounds.h > 0) {
        if (automatic) {
            i32 k = bounds.h / 360;
            if (k < 3) k = 2;
            w = std::max(640, k * a * 240 / b);
        } else {
            w = std::max(640, configured);
        }
        // Fitting comes after the 640 minimum, so a small display can still push the width below
        // 640.
        w = std::min(w, bounds.w);
        // The product is widened to 64 bits to avoid overflow. A width of 1920 at 4:3 needs 1440
        // lines; with 1040 usable it becomes 1040 * 4 / 3 = 1386, and the height 1039.
        if ((s64)w * b / a > bounds.h) w = bounds.h * a / b;
    } else {
        w = automatic ? fallback : std::max(640, configured);
    }
    *width = w;
    *height = w * b / a;
}

void host_compute_window_size(i32* width, i32* height, i32 a, i32 b) {
    UsableBounds bounds{false, 0, 0};
    SDL_Rect r;
    // If video is not initialised or the query fails, bounds stays unknown and the fallback rule
    // applies.
    if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDisplayUsableBounds(0, &r) == 0) bounds = UsableBounds{true, r.w, r.h};
    // *width is passed by value as the configured width before the same variable receives the
    // result.
    host_window_size_for(bounds, *width, a, b, width, height);
}

bool host_window_size_override(const char* width_text, const char* height_text, i32* width, i32* height) {
    if (!width_text || !height_text) return false;
    // atoi gives 0 for text without a leading number, which the lower limits then refuse. On false
    // the outputs are untouched.
    const i32 w = std::atoi(width_text), h = std::atoi(height_text);
    if (w < 640 || w > 7680 || h < 480 || h > 4320) return false;
    *width = w;
    *height = h;
    return true;
}

i32 host_scale_for_lines(i32 lines, i32 reference_lines, i32 display_height, i32 cap, i32 supersample) {
    InternalScaleInput in;
    in.configured_lines = lines;
    in.supersample = supersample;
    in.reference_lines = reference_lines;
    // A cap above 4 is what marks the OpenGL renderer here, so the cap affects the rule's input as
    // well as the final clamp.
    in.opengl = cap > 4;
    in.display_height = display_height;
    const i32 scale = host_compute_internal_scale(in, 1);
    // The result lies in 1..cap, and a cap below 1 counts as 1.
    return std::max(1, std::min(scale, cap < 1 ? 1 : cap));
}

SDL_Renderer* host_create_sdl_renderer(SDL_Window* window, i32 request) {
    if (!window) return nullptr;
    SDL_Renderer* r = SDL_CreateRenderer(window, -1, 0);
    if (!r) return nullptr;
    if (request >= 2) SDL_RenderSetVSync(r, 1);
    if (s_renderer && s_renderer != r) {
        menu_release_overlay_textures();   // they belong to the renderer that goes
        SDL_DestroyRenderer(s_renderer);
    }
    s_renderer = r;
    return r;
}

SDL_Renderer* host_present_renderer() { return s_renderer; }

// Growing does not carry the pixels over: the new buffer starts zeroed. Pointers taken from
// host_present_buffer before a growth are no longer valid after it.
bool host_present_buffer_reserve(size_t pixels) {
    if (pixels <= s_present_capacity) return true;
    u32* grown = new (std::nothrow) u32[pixels]();
    if (!grown) {
        std::fprintf(stderr, "corvane: failed to allocate %zu present pixels\n", pixels);
        return false;
    }
    delete[] s_present;
    s_present = grown;
    s_present_capacity = pixels;
    return true;
}

u32* host_present_buffer() { return s_present; }
size_t host_present_buffer_capacity() { return s_present_capacity; }

i32 host_present_texture_ensure(i32 width, i32 height) {
    if (s_texture && width <= s_texture_w && height <= s_texture_h) return 0;
    // Each side keeps its own maximum, so a 640x480 texture asked for 320x576 becomes 640x576 and
    // does not shrink again.
    const i32 w = std::max(s_texture_w, width), h = std::max(s_texture_h, height);
    SDL_Texture* t = s_renderer ? SDL_CreateTexture(s_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h)
                                : nullptr;
    if (!t) {
        std::fprintf(stderr, "corvane: SDL_CreateTexture %dx%d failed: %s\n", w, h,
                     s_renderer ? SDL_GetError() : "no renderer");
        return -1;
    }
    // The filter is read only when a texture is created; a later change of the option shows at the
    // next growth or rebuild.
    SDL_SetTextureScaleMode(t, host_run_options().texture_filter != 0 ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    if (s_texture) SDL_DestroyTexture(s_texture);
    s_texture = t;
    s_texture_w = w;
    s_texture_h = h;
    return 0;
}

SDL_Texture* host_present_texture() { return s_texture; }
void host_present_texture_size(i32* width, i32* height) {
    if (width) *width = s_texture_w;
    if (height) *height = s_texture_h;
}

// The first successful call fixes the size until release; later calls return true whatever their
// scale. Scale 2 gives 2 * 2 * 368640 = 1474560 pixels.
bool host_staging_buffer_alloc(i32 scale) {
    if (s_staging) return true;
    const size_t s = (size_t)std::clamp(scale, 1, 4);
    u32* buffer = new (std::nothrow) u32[s * s * k_frame_pixels]();
    if (!buffer) return false;
    s_staging = buffer;
    s_staging_pixels = s * s * k_frame_pixels;
    return true;
}

size_t host_staging_buffer_pixels() { return s_staging_pixels; }

// Textures go before the renderer, because SDL frees a renderer's textures with it and destroying
// them afterwards would touch freed memory.
void host_release_present_surfaces() {
    if (s_texture) SDL_DestroyTexture(s_texture);
    s_texture = nullptr;
    s_texture_w = s_texture_h = 0;
    menu_release_overlay_textures();
    if (s_renderer) SDL_DestroyRenderer(s_renderer);
    s_renderer = nullptr;
    delete[] s_present;
    s_present = nullptr;
    s_present_capacity = 0;
    delete[] s_staging;
    s_staging = nullptr;
    s_staging_pixels = 0;
}
