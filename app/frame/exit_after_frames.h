// The run that ends by itself (CORVANE_EXIT_AFTER_FRAMES=N, for tests and
// benchmarks): after the frame pump has counted frame N, the run prints
// one status line and ends through the orderly shutdown with exit code 0.
//
//   corvane: exit after frame N: vram_crc32=XXXXXXXX boot_point=reached|not-reached
//            interpreted_after_boot=K overlay_interpreted=L
// (one line). vram_crc32 is the CRC-32 of the whole VRAM; K counts the
// instructions the interpreter ran since the last frame before the boot
// point below the overlay region floor (0 when the game's code all ran
// translated), L those it ran at or above the floor: the game's overlays,
// which no translated module holds.
// With CORVANE_EXIT_SCREENSHOT=FILE a windowed run also writes the
// program's screenshot of the frame before the last to FILE (a PNG) and
// prints "corvane: exit screenshot FILE: ok|failed" first.
//
// CORVANE_SAVE_AFTER_FRAMES=F[:SLOT] (F as above, SLOT 0..11, 0 when not
// given) queues a save of the slot after frame F, exactly as the save-state
// menu does; the service writes it at the next guest safe point. Anything
// else is ignored with a line on standard error.
// Emulation thread only.
#pragma once
#include "platform/types.h"

#include <string>

struct StartupEnv;

// The frame number from the variable: decimal digits, 1..1000000000; 0
// (with a line on standard error) for anything else, and 0 when unset.
u32 host_parse_exit_after_frames(const std::string* text);
void host_exit_after_frames_arm(const StartupEnv& env);
// The save request of CORVANE_SAVE_AFTER_FRAMES: false (with a line on
// standard error) for a malformed value, false without a word when unset.
bool host_parse_save_after_frames(const std::string* text, u32* frame, i32* slot);
// Called by the frame pump once per frame with the host frame count.
void host_exit_after_frames_tick(u32 frame);
