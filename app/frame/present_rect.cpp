/*
 * Places the picture by plain arithmetic on the input, keeping no state between calls: one
 * function works in logical units, the other in output pixels.
 */
#include "app/frame/present_rect.h"

#include "present/path/present_fit.h"

#include <algorithm>

PresentRect host_present_logical_rect(const PresentRectInput& in) {
    const i32 full_h = 480 * in.scale;
    PresentRect r{0, 0, in.keep_43 ? 640 * in.scale : in.present_width, full_h};
    r.x = (in.present_width - r.w) / 2;
    // At scale 2, 224 lines give a height of 960 * 224 / 240 = 896 and y = 32. A line count of 0
    // keeps the full height.
    if (in.keep_43 && in.lines >= 1 && in.lines < 240) {
        r.h = std::max(1, full_h * in.lines / 240);
        r.y = (full_h - r.h) / 2;
    }
    return r;
}

PresentRect host_present_output_rect(const PresentRectInput& in) {
    const PresentOutputChoice choice{in.override_w, in.override_h, in.fill};
    PresentRect r{0, 0, 0, 0};
    present_fit_rect_with(in.output_w, in.output_h, in.keep_43 ? 4 : in.aspect_w, in.keep_43 ? 3 : in.aspect_h, choice,
                          &r.x, &r.y, &r.w, &r.h);
    // Runs after the fit because it adjusts the fitted y and height; fill mode skips it.
    if (in.keep_43 && !in.fill && r.w > 0 && r.h > 0) present_fit_short_display(in.lines, &r.y, &r.h);
    return r;
}

void host_present_output_overrides(i32* aspect_w, i32* aspect_h, bool* fill) {
    // Read at every present: the Display settings menu changes them through
    // the port-ini bridge, and the next frame shows the choice.
    const PresentOutputChoice c = present_output_choice();
    *aspect_w = c.aspect_num;
    *aspect_h = c.aspect_den;
    *fill = c.fill;
}
