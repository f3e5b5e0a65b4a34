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

// The frame pump's reasons to leave the mouse alone this frame (headless,
// netplay active or re-simulating, the self-check in a window or busy, a
// guest run-until, the save-state menu or rewind open, input release
// pending); slots it does not use stay 0.
struct MouseCaptureBlockers {
    i32 flags[10];
};
// True when the record is present and nothing blocks.
bool input_mouse_capture_allowed(const MouseCaptureBlockers* blockers);
