/*
 * Packs the arguments of a present and the overlay images of that moment into one ring record, and
 * later unpacks such a record so that the accessors at the end answer from it instead of from the
 * live sources. Loading points the image slots into the payload itself and sets the replaying
 * flag, so the payload must stay in place until that flag is cleared. Recording reads the live
 * sources directly and leaves the replay state alone.
 */
#include "present/path/present_recorded.h"

#include <cstring>

#include "input/menus/menu_overlay.h"
#include "present/host/present_host.h"
#include "present/path/present_display.h"
#include "present/present_frame.h"
#include "gpu/dl_index/ws_ui_index.h"
#include "render_gl/ring/gl_ring.h"
#include "render_gl/ring/gl_ring_ops.h"

namespace {
// What a replay makes current; render thread only.
struct RecordedPresent {
    bool replaying;
    bool overlay_open;
    u32 slide_bits;
    PresentOverlayImage images[PRESENT_IMAGES];
};
RecordedPresent s_recorded = {};

PresentOverlayImage live_image(i32 which) {
    using Source = bool (*)(const u32**, i32*, i32*);
    // Indexed by the PRESENT_IMAGE_ values, so this order also fixes the flag bits and the order
    // of the pixels in a record.
    static const Source sources[PRESENT_IMAGES] = {menu_get_osd_image, menu_get_overlay_image,
                                                   present_host_osd_image, present_host_savestate_menu_image};
    PresentOverlayImage image = {nullptr, 0, 0};
    // Every kind of unusable answer becomes the same empty image, so callers need to test only the
    // pixel pointer.
    if (!sources[which](&image.pixels, &image.width, &image.height) || !image.pixels || image.width <= 0 ||
        image.height <= 0)
        return {nullptr, 0, 0};
    return image;
}
}  // namespace

i32 present_record_to_ring(i32 op, i32 count, const i32* args) {
    present_host_hand_over_screenshot();
    if (count < 0) count = 0;
    // The head has room for eight argument words, 11 to 18.
    if (count > 8) count = 8;
    PresentOverlayImage images[PRESENT_IMAGES];
    u64 pixels = 0;
    u32 flags = 0;
    for (i32 i = 0; i < PRESENT_IMAGES; ++i) {
        images[i] = live_image(i);
        if (!images[i].pixels) continue;
        flags |= 1u << i;
        pixels += (u64)images[i].width * (u64)images[i].height;
    }
    // Summed in 64 bits because the reservation takes a 32-bit size; a larger total counts as a
    // refusal. One 640 x 480 image needs 80 + 307200 * 4 = 1228880 bytes.
    const u64 bytes = k_present_record_head + pixels * 4;
    u32* p = bytes <= 0xFFFFFFFFu ? static_cast<u32*>(gl_ring_reserve((s16)op, 0, (u32)bytes)) : nullptr;
    if (!p) return 0;
    const float slide = present_host_osd_slide();
    u32 slide_bits = 0;
    std::memcpy(&slide_bits, &slide, 4);
    p[0] = menu_is_overlay_open() ? 1 : 0;
    p[1] = flags;
    for (i32 i = 0; i < PRESENT_IMAGES; ++i) p[2 + i] = (u32)images[i].width, p[6 + i] = (u32)images[i].height;
    p[10] = slide_bits;
    for (i32 k = 0; k < 8; ++k) p[11 + k] = k < count ? (u32)args[k] : 0;
    p[19] = (u32)count;
    u8* out = reinterpret_cast<u8*>(p) + k_present_record_head;
    for (i32 i = 0; i < PRESENT_IMAGES; ++i) {
        if (!(flags & (1u << i))) continue;
        const size_t n = (size_t)images[i].width * (size_t)images[i].height * 4;
        std::memcpy(out, images[i].pixels, n);
        out += n;
    }
    // The record is committed only after its last byte is written. The two calls below are reached
    // only for a recorded present, not after a refusal.
    gl_ring_commit();
    menu_osd_presented();
    ws_take_hud_counts();
    return 1;
}

bool present_recorded_load(const u8* payload, u32 payload_bytes) {
    if (!payload || payload_bytes < k_present_record_head) return false;
    u32 head[20];
    std::memcpy(head, payload, sizeof head);
    // Clears the slots of the previous record, so an image that is unflagged or left out reads as
    // empty.
    s_recorded = {};
    s_recorded.overlay_open = head[0] != 0;
    s_recorded.slide_bits = head[10];
    // The images lie one after the other; one that does not fit the
    // record is left out, and so is everything after it.
    u64 at = k_present_record_head;
    for (i32 i = 0; i < PRESENT_IMAGES; ++i) {
        if (!(head[1] & (1u << i))) continue;
        const i32 w = (i32)head[2 + i], h = (i32)head[6 + i];
        // Stops instead of skipping, since the start of the next image is found from the size of
        // this one.
        if (w <= 0 || h <= 0) break;
        const u64 n = (u64)w * (u64)h * 4;
        if (at + n > payload_bytes) break;
        s_recorded.images[i] = {reinterpret_cast<const u32*>(payload + at), w, h};
        at += n;
    }
    s_recorded.replaying = true;
    return true;
}

// Only the flag is cleared; the old image pointers stay but are not read while it is off.
void present_recorded_end() { s_recorded.replaying = false; }

void present_oversize_replay(s16 op, const u8* payload, u32 payload_bytes) {
    if (!present_recorded_load(payload, payload_bytes)) return;
    u32 head[20];
    std::memcpy(head, payload, sizeof head);
    // Bounds the copy to the eight words of the head; arguments beyond the recorded count stay 0.
    const u32 count = head[19] > 8 ? 8 : head[19];
    i32 a[8] = {};
    for (u32 k = 0; k < count; ++k) a[k] = (i32)head[11 + k];
    if (op == GL_OP_PRESENT_OVERSIZE) (void)present_oversize(a[0], a[1], a[2], a[3], a[4], a[5] != 0);
    else if (op == GL_OP_PRESENT_OVERSIZE_WIDE) (void)present_oversize_wide(a[0], a[1], a[2], a[3]);
    s_recorded.replaying = false;
}

bool present_is_replaying() { return s_recorded.replaying; }

bool present_overlay_open() { return s_recorded.replaying ? s_recorded.overlay_open : menu_is_overlay_open(); }

PresentOverlayImage present_overlay_image(i32 which) {
    if (which < 0 || which >= PRESENT_IMAGES) return {nullptr, 0, 0};
    return s_recorded.replaying ? s_recorded.images[which] : live_image(which);
}
