/*
 * Forwards the present path's questions to a table of host callbacks and answers with an idle
 * default where an entry is null. Screenshot requests can also pass through a single slot guarded
 * by a mutex: the hand-over fills it after draining the ring, and the next take empties it before
 * the host is asked. The callback table itself is read and replaced without a lock.
 */
#include "present/host/present_host.h"

#include <cstdio>
#include <mutex>

#include "render_gl/ring/gl_ring.h"

namespace {
PresentHost s_host;

// A request handed over to the render thread (both threads take it).
struct HandedOver {
    std::mutex lock;
    bool pending = false;
    char path[512] = {};
};
HandedOver s_handed;

// Clears whichever outputs the caller passed, so a false result leaves no stale image behind.
bool no_image(const u32** pixels, i32* width, i32* height) {
    if (pixels) *pixels = nullptr;
    if (width) *width = 0;
    if (height) *height = 0;
    return false;
}
}  // namespace

void present_install_host(const PresentHost* host) { s_host = host ? *host : PresentHost{}; }

bool present_host_take_screenshot_request(char* path, i32 length) {
    if (!path || length <= 0) return false;
    {
        std::lock_guard<std::mutex> hold(s_handed.lock);
        if (s_handed.pending) {
            // A path longer than the buffer is cut to length - 1 characters and still counts as
            // taken.
            std::snprintf(path, (size_t)length, "%s", s_handed.path);
            s_handed.pending = false;
            return true;
        }
    }
    // The host's request was made for the emulation thread's next present;
    // the render thread may still be showing older ones.
    if (gl_ring_is_render_thread()) return false;
    return s_host.take_screenshot_request && s_host.take_screenshot_request(path, length);
}

void present_host_hand_over_screenshot() {
    char path[sizeof s_handed.path];
    if (!s_host.take_screenshot_request || !s_host.take_screenshot_request(path, (i32)sizeof path)) return;
    // Drain before locking: a queued present that takes a request needs this same lock, so waiting
    // for it while holding the lock would deadlock.
    gl_ring_drain();
    std::lock_guard<std::mutex> hold(s_handed.lock);
    std::snprintf(s_handed.path, sizeof s_handed.path, "%s", path);
    // There is one slot, so a second hand-over before a take replaces the first path.
    s_handed.pending = true;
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
