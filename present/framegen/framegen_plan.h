// Planning at the real present: what the render thread does with a present
// record while frame generation is on. It keeps the display-buffer table
// and the flip cadence, backs generation off after trouble, refuses plans
// it cannot make, and otherwise arms a plan: the finished real frame goes
// into the held frame and the in-between frames are shown before it.
// Render thread, with the GL context current.
#pragma once
#include "platform/types.h"
#include "present/framegen/framegen_camera.h"
#include "present/framegen/framegen_surfaces.h"

// The executor's branch for ops 31 and 32. `stale`: the executor would
// drop this present as stale. 1: the record was handled (a plan was armed
// and the frame held, or the same buffer was presented again during a
// plan and swallowed); 0: present it normally (drop it when stale).
i32 framegen_plan_at_present(s16 opcode, const u8* payload, u32 payload_bytes, i32 stale);
// Trips the back-off ("guest late", "queue backed up") and lowers the
// ceiling of in-between frames.
void framegen_back_off(const char* reason);
// Shows the held frame (when one was captured) and ends the plan.
void gl_present_deferred_frame();
// The two journals a running plan generates between; false with no plan.
bool framegen_plan_journals(i32* older, i32* newer);
// The camera estimate of the current plan (verdict_ok tells whether it may
// be used) and, through `placements` when given, its placements: three per
// record of the estimate's second list.
const FramegenCameraResult* framegen_plan_estimate(const FramegenPlacement** placements);
// A saved real display image (reprojection's source): the slot that holds
// `journal`'s image, false when none does.
struct FramegenSavedImage {
    u32 framebuffer, texture;
    i32 width, height, scale;
};
bool framegen_saved_image(i32 journal, FramegenSavedImage* out);
// No last present: the next present counts as a flip.
void framegen_plan_forget_flips();
// The generation cost estimator (made on first use, its clamp set by the
// method) ignores its next n samples: new GL objects make the next frames
// unrepresentative.
void framegen_plan_skip_cost_samples(i32 n);

// The held frame. While the capture flag is set (around the replay of a
// real frame that arms a plan), present_finish hands the finished window
// image here instead of swapping: true when it was held.
bool framegen_hold_finished_frame(i32 width, i32 height);
void framegen_release_held_frame();   // deletes its GL objects

// The generation step (the ring's timer callback, and once when a plan is
// armed): at most one in-between frame per call; the next deadline, 0 for
// none (framegen_generate.cpp).
u64 framegen_generate_frames(u64 now_ns);
// A generated image was presented (the generation step counts it here).
void framegen_note_generated_present(u64 now_ns);

// The render thread gives its context away: the journals are no longer to
// be trusted and a held frame is shown first.
void framegen_render_thread_released();

// What tests look at and set up.
struct FramegenPlanView {
    bool active;
    i32 count, last_n;
    u64 flips;
    i32 older, newer;
    bool captured;
    const char* breaker_reason;
    u32 breaker_trips;
    i32 saved_journal[2];   // the journals whose real images are saved, -1 none
    i32 saved_last;         // the slot written last
};
FramegenPlanView framegen_plan_view();
void framegen_plan_set_for_test(bool active, i32 older, i32 newer);
void framegen_plan_reset_for_test();
void framegen_plan_set_estimate_for_test(const FramegenCameraResult& estimate, const FramegenPlacement* placements,
                                         u32 records);
// Saves `journal`'s display image from the VRAM surface as a real present would.
void framegen_plan_save_image_for_test(i32 journal);
// The last generated present and the CPU time of the last timed generation.
void framegen_plan_set_generation_for_test(u64 last_generated_ns, double cpu_ms);
