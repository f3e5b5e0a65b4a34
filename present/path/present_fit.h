// The one output-rectangle rule of every present: the image's rectangle in
// a window of W x H pixels for a base aspect, after the player's output
// aspect (PS1_OSTRAND_OUTPUT_ASPECT) and fill-screen (PS1_OSTRAND_FILL_SCREEN)
// choices. Both are read from the environment at every call, so a change
// made by the in-game menus shows at the next frame. Rectangles are window
// pixels; the centring makes the OpenGL bottom-left origin and the 2D
// renderer's top-left origin give the same picture.
#pragma once
#include "platform/types.h"

struct PresentOutputChoice {
    i32 aspect_num, aspect_den;   // "16:9" or "21:9"; 0:0 when the base aspect stays
    bool fill;                    // the first character is '1'
};
// The player's choices as the environment holds them now.
PresentOutputChoice present_output_choice();

// The rule with the choices given: an output aspect replaces the base
// aspect; filling, or a base term below 1, gives the whole window;
// otherwise the widest rectangle of the aspect, centred.
void present_fit_rect_with(i32 width, i32 height, i32 aspect_num, i32 aspect_den, const PresentOutputChoice& choice,
                           i32* x, i32* y, i32* w, i32* h);
// The rule with the choices read now.
void present_fit_rect(i32 width, i32 height, i32 aspect_num, i32 aspect_den, i32* x, i32* y, i32* w, i32* h);
// A display of 1..191 lines keeps its share of a 240-line screen: the
// rectangle's height shrinks to max(1, h x lines / 240), re-centred.
void present_fit_short_display(i32 lines, i32* y, i32* h);
