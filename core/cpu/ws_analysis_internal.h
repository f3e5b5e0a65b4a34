// The code window the widescreen pattern analyses examine, shared by the
// verdict caches and the backdrop analysis.
#pragma once
#include "platform/types.h"

constexpr i32 WS_WINDOW_MAX_WORDS = 257;

// Guest words of [start, start + 4n) in RAM (physical addresses); `at` is
// the index of the analysed PC's word when it lies inside, else -1.
struct WsCodeWindow {
    u32 start;
    i32 n, at;
    u32 words[WS_WINDOW_MAX_WORDS];
};

// The window around pc: from 512 bytes before its word to `after` bytes
// past it, cut at the ends of RAM (RAM mirrors below 8 MiB fold onto RAM).
void ws_build_code_window(u32 pc, u32 after, WsCodeWindow* w);

// The backdrop analysis of a whole window: the kind (0 when none) and step
// of the site at window index `at`.
void ws_analyse_backdrop(const WsCodeWindow* w, i32 at, u8* kind, s16* step);
