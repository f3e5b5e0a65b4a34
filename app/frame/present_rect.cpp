#include "app/frame/present_rect.h"

#include "platform/env.h"

#include <algorithm>
#include <string>

PresentRect host_present_logical_rect(const PresentRectInput& in) {
    const i32 full_h = 480 * in.scale;
    PresentRect r{0, 0, in.keep_43 ? 640 * in.scale : in.present_width, full_h};
    r.x = (in.present_width - r.w) / 2;
    if (in.keep_43 && in.lines >= 1 && in.lines < 240) {
        r.h = std::max(1, full_h * in.lines / 240);
        r.y = (full_h - r.h) / 2;
    }
    return r;
}

PresentRect host_present_output_rect(const PresentRectInput& in) {
    i32 aw = in.keep_43 ? 4 : in.aspect_w, ah = in.keep_43 ? 3 : in.aspect_h;
    if (in.override_w > 0 && in.override_h > 0) aw = in.override_w, ah = in.override_h;
    if (in.fill || aw <= 0 || ah <= 0) return PresentRect{0, 0, in.output_w, in.output_h};
    i32 w = in.output_w, h = (i32)((s64)in.output_w * ah / aw);
    if (h > in.output_h) {
        h = in.output_h;
        w = (i32)((s64)in.output_h * aw / ah);
    }
    PresentRect r{(in.output_w - w) / 2, (in.output_h - h) / 2, w, h};
    if (in.keep_43 && in.lines >= 1 && in.lines < 192) {
        const i32 short_h = std::max(1, (i32)((s64)h * in.lines / 240));
        r.y += (h - short_h) / 2;
        r.h = short_h;
    }
    return r;
}

void host_present_output_overrides(i32* aspect_w, i32* aspect_h, bool* fill) {
    // Read at every present: the Display settings menu changes them through
    // the port-ini bridge, and the next frame shows the choice.
    const std::string a = env_get_or("PS1_OSTRAND_OUTPUT_ASPECT", "");
    *aspect_w = *aspect_h = 0;
    if (a == "16:9") *aspect_w = 16, *aspect_h = 9;
    else if (a == "21:9") *aspect_w = 21, *aspect_h = 9;
    const std::string f = env_get_or("PS1_OSTRAND_FILL_SCREEN", "");
    *fill = !f.empty() && f[0] == '1';
}
