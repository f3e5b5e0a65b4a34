// The internal-scale decision of the OpenGL renderer, as plain arithmetic:
// the GPU dimension limit, the memory budget of the VRAM surfaces, the
// choice between a full-VRAM surface at scale n and the high-resolution
// window (VRAM at 1x, the displayed area at scale w), and the largest scale
// the launcher reports. No GL and no state: start-up feeds it the limits
// the context reports and the texts of the switches.
#pragma once
#include "platform/types.h"

constexpr i32 GL_MAX_SCALE = 32;
constexpr u64 GL_DEFAULT_VRAM_BUDGET = 2048ull << 20;   // 2 GiB
// Bits of the clamp reasons.
enum : i32 { GL_CLAMP_TEXTURE_LIMIT = 1, GL_CLAMP_MEMORY_BUDGET = 2 };
// The high-resolution window switch.
enum : i32 { GL_HIRES_WINDOW_OFF = 0, GL_HIRES_WINDOW_ALLOWED = 1, GL_HIRES_WINDOW_FORCED = 2 };

// A requested scale as the renderer keeps it: 1 below 2, at most 32.
i32 gl_clamp_requested_scale(i32 scale);
// The GPU dimension limit: the smallest positive of the texture, renderbuffer
// and two viewport limits (0 when none is); an override text whose leading
// decimal integer is positive and below that limit (or with no limit)
// lowers it, anything else is ignored.
i32 gl_gpu_max_dim(i32 max_texture, i32 max_renderbuffer, const i32 max_viewport[2], const char* override_text);
// The budget in bytes from the text of PSX_GL_VRAM_BUDGET_MB: null or empty
// gives 2 GiB; all digits (accumulated while the value stays at or below
// 16,777,216) give that many MiB, 0 switching the check off; anything else
// gives 2 GiB.
u64 gl_parse_vram_budget(const char* text);
// The window switch from the text of PSX_GL_HIRES_WINDOW: "0..." off,
// "1..." forced, anything else (unset included) allowed.
i32 gl_parse_hires_window(const char* text);

struct GlScaleChoice {
    i32 full_scale;        // n: the largest full-VRAM surface scale that fits (1 at least)
    i32 window_scale;      // w: the largest window scale that fits, 0 when none does
    bool window_mode;      // VRAM stays at 1x and the displayed area is drawn at w
    i32 surface_scale;     // S
    i32 effective_scale;   // E
    i32 clamp_reasons;     // GL_CLAMP_* bits
};
// Scale choice for a request (as gl_clamp_requested_scale keeps it), the GPU
// limit (0: none), the budget (0: none) and the window switch.
GlScaleChoice gl_choose_scale(i32 requested, i32 gpu_max_dim, u64 budget, i32 hires_window);
// Prints the window-mode or the clamp message of the choice, if any.
void gl_print_scale_choice(const GlScaleChoice& c, i32 requested, i32 gpu_max_dim, u64 budget);
// The largest scale this GPU and budget allow, the reach of the window
// included (the launcher's max_scale).
i32 gl_max_scale(i32 gpu_max_dim, u64 budget);
// The half-pixel shift of drawing at a scale: 0.5 / scale - 1/64.
float gl_u_shift(i32 scale);
