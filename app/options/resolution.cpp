/*
 * Turns resolution and supersampling text into numbers, and reduces the competing requests to one
 * whole-number scale. host_update_internal_scale gathers the requests from the run options and the
 * mods, adds the active renderer, lets host_compute_internal_scale do the arithmetic and stores
 * the result back in requested_scale. The arithmetic itself touches no shared state, and the
 * display height comes from the caller, who can get it from host_display_height.
 */
#include "app/options/resolution.h"

#include "app/options/run_options.h"
#include "gpu/renderer/renderer.h"
#include "mods/builtins/builtin_features.h"

#include <SDL.h>
#include <cctype>
#include <cstring>

namespace {
bool equals_nocase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower((unsigned char)*a) != std::tolower((unsigned char)*b)) return false;
    return *a == *b;
}

struct Preset {
    const char* name;
    i32 lines;
    const char* label;
};
const Preset k_presets[] = {
    {"native", 1, "Native"}, {"720p", 720, "720p"}, {"1080p", 1080, "1080p"}, {"1440p", 1440, "1440p"},
    {"4k", 2160, "4K"},      {"5k", 2880, "5K"},    {"8k", 4320, "8K"},       {"display", -1, "Match display"},
};
constexpr i32 k_max_lines = 8640;

// Rounds up so that the scaled image has at least the lines asked for: 1080 over 240 gives 5, not
// 4. Holds for a of 0 or more and b above 0.
i32 ceil_div(s64 a, s64 b) { return (i32)((a + b - 1) / b); }
}  // namespace

bool host_parse_resolution_preset(const char* text, i32* lines) {
    if (!text || !*text) return false;
    for (const Preset& p : k_presets) {
        if (equals_nocase(text, p.name)) {
            *lines = p.lines;
            return true;
        }
    }
    i32 value = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
        value = value * 10 + (*c - '0');
        // Checked at every digit, so a long number is refused before value can overflow.
        if (value > k_max_lines) return false;
    }
    // 1 is refused because that count means native, which has to be asked for by name.
    if (value < 2) return false;
    *lines = value;
    return true;
}

const char* host_resolution_label(i32 lines) {
    for (const Preset& p : k_presets)
        if (p.lines == lines) return p.label;
    return nullptr;
}

i32 host_parse_supersample(const char* text) {
    if (!text || *text < '0' || *text > '9') return 0;
    const char* c = text;
    i32 whole = 0;
    for (; *c >= '0' && *c <= '9'; ++c) {
        whole = whole * 10 + (*c - '0');
        if (whole > 100) return 0;
    }
    i32 fraction = 0;
    if (*c == '.') {
        ++c;
        // The first digit weighs 100 thousandths: "1.5x" gives 1000 + 500 = 1500, and "1.25" gives
        // 1250.
        i32 scale = 100;
        for (; *c >= '0' && *c <= '9'; ++c) {
            fraction += (*c - '0') * scale;
            scale /= 10;   // the fourth digit on adds nothing
        }
    }
    if (*c == 'x' || *c == 'X') ++c;
    if (*c) return 0;
    const i32 value = whole * 1000 + fraction;
    return value >= 1000 && value <= 4000 ? value : 0;
}

i32 host_display_height(SDL_Window* window) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return 0;
    int index = window ? SDL_GetWindowDisplayIndex(window) : 0;
    if (index < 0) index = 0;
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(index, &mode) != 0) return 0;
    // SDL2 reports display modes in physical pixels (a density of 1).
    return mode.h > 0 ? mode.h : 0;
}

i32 host_compute_internal_scale(const InternalScaleInput& in, i32 current) {
    const i32 requested = in.env_lines ? in.env_lines : in.mod_lines ? in.mod_lines : in.configured_lines;
    if (requested == 0) return current;
    const i32 ss = in.supersample > 4000 ? 4000 : in.supersample;
    i32 target = 0;
    if (ss > 1000) {
        if (requested == -1) {
            target = in.display_height > 0 ? ceil_div((s64)in.display_height * ss, 1000) : in.display_height;
        } else if (requested > 1) {
            // 8640 lines at 4000 thousandths make exactly 34560000, the ceiling; the 64-bit
            // product lets a larger request reach the check without wrapping.
            const s64 product = (s64)requested * ss;
            target = product > 34560000 ? 34560 : ceil_div(product, 1000);
            if (target <= 1) return 1;
        } else {
            return 1;
        }
    } else {
        target = requested == -1 ? in.display_height : requested;
        if (target <= 1) return 1;
    }
    const i32 reference = in.reference_lines < 1 ? 240 : in.reference_lines;
    // 720 lines at 1500 thousandths make 1080, and over 240 that is 5: OpenGL keeps 5, the other
    // renderers are cut to 4. An unknown display height of 0 ends as scale 1.
    i32 n = ceil_div(target > 0 ? target : 0, reference);
    const i32 cap = in.opengl ? 32 : 4;
    if (n > cap) n = cap;
    return target > reference && n > 1 ? n : 1;
}

void host_update_internal_scale(i32 display_height) {
    RunOptions& o = host_run_options();
    InternalScaleInput in;
    in.env_lines = o.env_internal_resolution;
    in.mod_lines = mod_get_internal_resolution_lines();
    in.configured_lines = o.internal_resolution;
    in.supersample = o.supersample;
    in.reference_lines = o.reference_lines;
    // The cap follows the renderer active now, so a later change of renderer needs another call.
    in.opengl = renderer_get_type() == RENDERER_OPENGL;
    in.display_height = display_height;
    o.requested_scale = host_compute_internal_scale(in, o.requested_scale);
}
