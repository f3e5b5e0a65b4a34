#include "present/path/present_fit.h"

#include "platform/env.h"

#include <algorithm>
#include <string>

PresentOutputChoice present_output_choice() {
    PresentOutputChoice c{0, 0, false};
    const std::string a = env_get_or("PS1_OSTRAND_OUTPUT_ASPECT", "");
    if (a == "16:9") c.aspect_num = 16, c.aspect_den = 9;
    else if (a == "21:9") c.aspect_num = 21, c.aspect_den = 9;
    const std::string f = env_get_or("PS1_OSTRAND_FILL_SCREEN", "");
    c.fill = !f.empty() && f[0] == '1';
    return c;
}

void present_fit_rect_with(i32 width, i32 height, i32 num, i32 den, const PresentOutputChoice& choice, i32* x,
                           i32* y, i32* w, i32* h) {
    if (choice.aspect_num > 0 && choice.aspect_den > 0) num = choice.aspect_num, den = choice.aspect_den;
    if (choice.fill || num < 1 || den < 1) {
        *x = 0, *y = 0, *w = width, *h = height;
        return;
    }
    const i32 fit_h = (i32)((s64)width * den / num);
    if (height >= fit_h) {
        *x = 0, *y = (height - fit_h) / 2, *w = width, *h = fit_h;
        return;
    }
    const i32 fit_w = (i32)((s64)height * num / den);
    *x = (width - fit_w) / 2, *y = 0, *w = fit_w, *h = height;
}

void present_fit_rect(i32 width, i32 height, i32 num, i32 den, i32* x, i32* y, i32* w, i32* h) {
    present_fit_rect_with(width, height, num, den, present_output_choice(), x, y, w, h);
}

void present_fit_short_display(i32 lines, i32* y, i32* h) {
    if (lines < 1 || lines >= 192) return;
    const i32 short_h = std::max(1, (i32)((s64)*h * lines / 240));
    *y += (*h - short_h) / 2;
    *h = short_h;
}
