// Presents in render-thread mode: the emulation thread records a display
// or wide present with the host overlay images of the moment (the render
// thread never asks the menus), and the render thread replays it with
// those images current. The layout of a present record's payload:
//   an 80-byte head of twenty words: overlay open (0/1); image flags (bit 0
//   on-screen message, 1 second overlay, 2 bottom overlay, 3 save-state
//   menu); the four widths; the four heights; the bottom overlay's slide
//   fraction (its float bits); up to eight argument words of the call; the
//   number of those words;
//   then each flagged image's width x height 32-bit pixels, in bit order.
#pragma once
#include "platform/types.h"

enum : i32 { PRESENT_IMAGE_OSD = 0, PRESENT_IMAGE_OVERLAY = 1, PRESENT_IMAGE_BOTTOM = 2, PRESENT_IMAGE_MENU = 3,
             PRESENT_IMAGES = 4 };
constexpr u32 k_present_record_head = 80;

// Emulation thread: records `op` (31 the display present, 32 the wide
// present) with `count` argument words (at most eight). 1 once recorded;
// 0 when the ring refuses the record (the caller presents itself).
i32 present_record_to_ring(i32 op, i32 count, const i32* args);
// Render thread: replays a present record (the executor's hook).
void present_oversize_replay(s16 op, const u8* payload, u32 payload_bytes);
// Makes a present record's overlays current as its replay does, without
// presenting (frame generation's in-between frames show the overlays of
// the real present they precede); false for a record too short. The end
// puts the menus' own overlays back.
bool present_recorded_load(const u8* payload, u32 payload_bytes);
void present_recorded_end();

// The host overlays a present shows: during a replay the recorded ones,
// otherwise the menus' own. An image is usable when it has pixels and a
// positive size.
struct PresentOverlayImage {
    const u32* pixels;
    i32 width, height;
};
bool present_overlay_open();
PresentOverlayImage present_overlay_image(i32 which);
// 1 while a recorded present is being replayed (render thread).
bool present_is_replaying();
