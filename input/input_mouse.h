// Mouse capture entry points. No capture policy is ever installed, so the
// mouse is never captured (no relative mode, no grab): the entry points keep
// no hold, consume no event and ignore the pad frames they are shown. The
// frame pump, the event handling, the menus, the state-load path and
// shutdown still call them at their places. Emulation thread only.
#pragma once
#include "platform/types.h"

struct SDL_Window;
union SDL_Event;

void input_mouse_policy_reset();                 // start-up and shutdown
void input_mouse_release();                      // before anything modal
bool input_mouse_capture_active();               // always false
void input_mouse_policy_update(SDL_Window* window, bool capture_allowed);
bool input_mouse_policy_event(const SDL_Event* event);   // false: the caller handles every event
void input_mouse_policy_pad_update(u8 valid, u8 pad_type, u16 buttons, u8* rx, u8* ry);

// What holds the game's input and the mouse this frame: headless, netplay
// active, netplay re-simulating, self-check window, self-check busy, a guest
// run-until, save-state menu open, rewind open, input release pending, and
// one spare.
struct MouseCaptureBlockers {
    i32 flags[10];
};
// True when the record is present and nothing blocks.
bool input_mouse_capture_allowed(const MouseCaptureBlockers* blockers);
