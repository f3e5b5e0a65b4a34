/*
 * Answers the capture calls with empty bodies and fixed results, apart from one check that refuses
 * when its record is null or holds a non-zero flag.
 */
#include "input/host/input_mouse.h"

void input_mouse_policy_reset() {}
void input_mouse_release() {}
bool input_mouse_capture_active() { return false; }
void input_mouse_policy_update(SDL_Window*, bool) {}
bool input_mouse_policy_event(const SDL_Event*) { return false; }
void input_mouse_policy_pad_update(u8, u8, u16, u8*, u8*) {}

bool input_mouse_capture_allowed(const MouseCaptureBlockers* blockers) {
    if (!blockers) return false;
    for (i32 flag : blockers->flags)
        if (flag != 0) return false;
    return true;
}
