// What the present path asks of the host above it: the screenshot slot
// (a pending request's path and its completion), whether the display's
// refresh matches the guest's, the save-state menu's image and the bottom
// on-screen overlay image. The host installs the table at start-up; until
// it does (or for entries left null) no screenshot is pending, the refresh
// does not match and there are no images.
#pragma once
#include "platform/types.h"

struct PresentHost {
    bool (*take_screenshot_request)(char* path, i32 length);
    void (*complete_screenshot)(bool ok);
    bool (*refresh_matches_guest)();
    // Images of 32-bit pixels (bytes B, G, R, A in memory), rows top first.
    bool (*savestate_menu_render)(const u32** pixels, i32* width, i32* height);
    bool (*osd_get_image)(const u32** pixels, i32* width, i32* height);
    float (*osd_get_slide)();   // the bottom overlay's slide fraction
};
void present_install_host(const PresentHost* host);   // null: none

// The pending screenshot request, taken: first one handed over to the
// render thread, then (off the render thread) the host's own.
bool present_host_take_screenshot_request(char* path, i32 length);
// Render-thread mode, emulation thread, before a present is recorded: a
// pending request of the host is handed over to the render thread, after
// every present recorded before it has run, so that the render thread
// takes it with this present (or a later one) and never an earlier one.
void present_host_hand_over_screenshot();
void present_host_complete_screenshot(bool ok);
bool present_host_refresh_matches_guest();
bool present_host_savestate_menu_image(const u32** pixels, i32* width, i32* height);
bool present_host_osd_image(const u32** pixels, i32* width, i32* height);
float present_host_osd_slide();   // 0 without the entry
