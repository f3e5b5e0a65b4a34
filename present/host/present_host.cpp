#include "present/host/present_host.h"

namespace {
PresentHost s_host;

bool no_image(const u32** pixels, i32* width, i32* height) {
    if (pixels) *pixels = nullptr;
    if (width) *width = 0;
    if (height) *height = 0;
    return false;
}
}  // namespace

void present_install_host(const PresentHost* host) { s_host = host ? *host : PresentHost{}; }

bool present_host_take_screenshot_request(char* path, i32 length) {
    return s_host.take_screenshot_request && s_host.take_screenshot_request(path, length);
}
void present_host_complete_screenshot(bool ok) {
    if (s_host.complete_screenshot) s_host.complete_screenshot(ok);
}
bool present_host_refresh_matches_guest() { return s_host.refresh_matches_guest && s_host.refresh_matches_guest(); }
bool present_host_savestate_menu_image(const u32** pixels, i32* width, i32* height) {
    if (!s_host.savestate_menu_render) return no_image(pixels, width, height);
    return s_host.savestate_menu_render(pixels, width, height);
}
bool present_host_osd_image(const u32** pixels, i32* width, i32* height) {
    if (!s_host.osd_get_image) return no_image(pixels, width, height);
    return s_host.osd_get_image(pixels, width, height);
}
float present_host_osd_slide() { return s_host.osd_get_slide ? s_host.osd_get_slide() : 0.0f; }
