// The planner. One real frame of latency buys the in-between frames: the
// real frame N is held, the frames between N-1 and N are shown one per
// refresh, then N. Everything that cannot be trusted or afforded ends in a
// normal present of the real frame, so the guest never waits on it.
#include "present/framegen/framegen_plan.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "present/dynres/dynres_cost_timing.h"
#include "present/framegen/framegen_budget.h"
#include "present/framegen/framegen_camera.h"
#include "present/framegen/framegen_control.h"
#include "present/framegen/framegen_counts.h"
#include "present/framegen/framegen_journal.h"
#include "present/framegen/framegen_plan_internal.h"
#include "present/framegen/framegen_reproject.h"
#include "present/framegen/framegen_warp.h"
#include "present/path/present_path.h"
#include "render_gl/context/gl_api.h"
#include "render_gl/context/gl_context.h"
#include "render_gl/context/gl_objects.h"
#include "render_gl/draw/gl_batch.h"
#include "render_gl/ring/gl_clock.h"
#include "render_gl/ring/gl_executor.h"
#include "render_gl/ring/gl_ring.h"
#include "render_gl/ring/gl_ring_ops.h"
#include "render_gl/surfaces/gl_surfaces.h"
#include "render_gl/wide/gl_wide.h"

namespace {
// The head has to reach past the arguments: eleven words come first and the last one read,
// args[5], ends at byte 68, so a payload of 80 bytes or more covers every read.
constexpr u32 k_present_head_bytes = 80;
constexpr i32 k_arg_word = 11;   // the present call's arguments in the head
// Guest lateness, queue waits and a stale present count against generation only when a generated
// frame was shown within this last half second.
constexpr u64 k_recent_ns = 500000000;
constexpr double k_budget_factor = 0.85;
constexpr i32 k_timing_slots = 4;

FramegenPlan s_plan = {};
std::atomic<u64> s_last_generated_ns{0};

// `since_flip` counts presents since the displayed buffer last changed, which gives the length of
// a real frame in vblanks. `have_last` false makes the next present count as a flip whatever its
// position.
struct Flips {
    bool have_last;
    i32 last_x, last_y, since_flip;
    u64 flips;
} s_flips = {};

struct Buffer {
    void* data;
    u64 capacity;
    // Grows to exactly the size asked and never shrinks. A failed realloc leaves the old block and
    // capacity in use. Success may move the block, so pointers taken from `data` earlier must be
    // fetched again.
    bool reserve(u64 bytes) {
        if (bytes <= capacity) return true;
        void* p = std::realloc(data, bytes);
        if (!p) return false;
        data = p, capacity = bytes;
        return true;
    }
};
Buffer s_payload = {}, s_placements = {}, s_pos_x = {}, s_pos_y = {};
u32 s_payload_bytes = 0;

// The camera estimate of the plan being armed or run; the placements are
// those of its second list (three per record, in s_placements).
FramegenCameraResult s_estimate = {};

// Set up on first use by ensure_breaker; the method -1 matches no real method and so forces that.
FramegenBreaker s_breaker = {};
i32 s_breaker_method = -1;
FramegenCostEstimator s_estimator = {};
bool s_estimator_made = false;
FramegenCeiling s_ceiling = {};
bool s_ceiling_made = false;
u64 s_last_wait_ns = 0;

// GPU timing of generated frames: the generation step issues, the planner
// reads back without waiting.
struct GenTiming {
    // A ring of queries: `issued` and `completed` only count up, the slot is the count modulo 4,
    // and their unsigned difference is the number of results still awaited, at most 4.
    GLuint queries[k_timing_slots];
    u64 cpu_ns[k_timing_slots];
    u32 issued, completed;
    i32 available;   // -1 not probed, 0 no, 1 yes
} s_timing = {{}, {}, 0, 0, -1};
double s_last_gen_cpu_ms = 0.0;

struct Held {
    // The finished real image of the running plan. `capturing` is set only while arm replays the
    // present, and lets framegen_hold_finished_frame take the image; `captured` says an image is
    // waiting to be shown.
    GLuint framebuffer, texture;
    i32 width, height;
    bool captured, capturing;
} s_held = {};

// The real images that reprojection warps: two slots, written in turn.
struct SavedImage {
    GLuint framebuffer, texture;
    i32 width, height, scale, journal;
};
// Journal -1 marks a slot without a usable image. Starting the last index at 1 sends the first
// image to slot 0.
SavedImage s_saved[2] = {{0, 0, 0, 0, 0, -1}, {0, 0, 0, 0, 0, -1}};
i32 s_saved_last = 1;

double seconds(u64 ns) { return (double)ns * 1e-9; }
void save_real_image(i32 journal);

// A change of method starts the back-off state anew, since the two kinds of generation use
// different settings.
void ensure_breaker() {
    const i32 m = framegen_method();
    if (s_breaker_method == m) return;
    if (m == 1) framegen_backoff_init(&s_breaker, 0.1, 1.0, 1.0);
    else framegen_backoff_init(&s_breaker, 0.5, 8.0, 2.0);
    s_breaker_method = m;
}

FramegenCeiling& ceiling() {
    if (!s_ceiling_made) framegen_ticker_init(&s_ceiling, 15, 2.0);
    s_ceiling_made = true;
    return s_ceiling;
}

FramegenCostEstimator& estimator() {
    if (!s_estimator_made) framegen_cost_estimator_init(&s_estimator, 2.0, 16.0);
    s_estimator_made = true;
    // Set at each call rather than at creation, so a change of method takes effect while the
    // samples gathered so far are kept.
    s_estimator.clamp = framegen_method() == 1 ? 1 : 0;
    return s_estimator;
}

void update_display_table(const FramegenDisplayBuffer& key) {
    FramegenDisplayTable& t = framegen_display_table();
    for (i32 i = 0; i < t.count; ++i)
        if (std::memcmp(&t.entries[i], &key, sizeof key) == 0) return;
    // Same origin with a new size: the entry is changed in place, so its index, which the journal
    // state's `pending` may hold, still names the same buffer.
    for (i32 i = 0; i < t.count; ++i) {
        if (t.entries[i].x == key.x && t.entries[i].y == key.y) {
            t.entries[i].width = key.width, t.entries[i].height = key.height;
            return;
        }
    }
    // Dropping the oldest entry moves the others down by one, so a stored `pending` index would
    // name the wrong buffer. With -1, the next drawing into a known buffer restarts the capture.
    if (t.count == 4) {
        std::memmove(&t.entries[0], &t.entries[1], 3 * sizeof key);
        t.count = 3;
        framegen_journal_state().pending = -1;
    }
    t.entries[t.count++] = key;
}

// Step 12: the costs of generated frames whose GPU results are in.
void read_generation_costs(double budget) {
    if (s_timing.available != 1) return;
    // Results are read in issue order and the loop stops at the first one not ready. Asking for
    // GL_QUERY_RESULT before it is available would make the render thread wait for the GPU.
    while (s_timing.completed != s_timing.issued) {
        const u32 slot = s_timing.completed % k_timing_slots;
        GLuint64 ready = 0, gpu_ns = 0;
        gl.GetQueryObjectui64v(s_timing.queries[slot], GL_QUERY_RESULT_AVAILABLE, &ready);
        if (!ready) return;
        gl.GetQueryObjectui64v(s_timing.queries[slot], GL_QUERY_RESULT, &gpu_ns);
        // CPU and GPU work overlap, so the longer one is the cost: 2 ms of CPU and 5 ms of GPU
        // time count as 5 ms, not 7.
        const u64 cost_ns = std::max<u64>(s_timing.cpu_ns[slot], gpu_ns);
        framegen_cost_estimator_sample(&estimator(), seconds(cost_ns), budget);
        framegen_add_timed_generation(cost_ns);
        s_last_gen_cpu_ms = (double)s_timing.cpu_ns[slot] * 1e-6;
        ++s_timing.completed;
    }
}

// Steps 15 and 16: the camera motion between the two journals, and a probe
// warp at the first in-between fraction. False: refused.
bool estimate_camera(const FramegenJournal& older, const FramegenJournal& newer, i32 n) {
    // Either journal can end up as the second list, so the room is for the larger one: with 1000
    // and 1200 records, 3600 placements.
    const u32 records = std::max(older.vertices.count, newer.vertices.count);
    if (!s_placements.reserve((u64)records * 3 * sizeof(FramegenPlacement))) return false;
    auto* placements = static_cast<FramegenPlacement*>(s_placements.data);
    const i32 method = framegen_method();
    FramegenCameraParams params;
    framegen_camera_params_default(&params);
    params.accept_partial = method;
    params.mode = method;
    if (method == 1) params.min_inlier_ratio = 0.3f;
    FramegenCameraResult result{};
    const FramegenJournal* source = &newer;
    s_plan.source_is_older = 0;
    if (method == 1) {
        framegen_estimate_camera(&older.vertices, &newer.vertices, &params, &result, placements);
    } else {
        // The estimate is first made backwards, with the older journal as the one to warp. It is
        // kept only when it is accepted and its view with the most points has a positive z
        // translation; otherwise the estimate is made again forwards, and the newer journal is the
        // source.
        framegen_estimate_camera(&newer.vertices, &older.vertices, &params, &result, placements);
        const FramegenCameraView* widest = nullptr;
        for (u32 v = 0; v < result.views; ++v)
            if (!widest || result.view[v].points > widest->points) widest = &result.view[v];
        if (result.verdict_ok && widest && widest->translation[2] > 0.0) {
            source = &older;
            s_plan.source_is_older = 1;
        } else {
            result = FramegenCameraResult{};
            framegen_estimate_camera(&older.vertices, &newer.vertices, &params, &result, placements);
        }
    }
    // A view area that spans the whole display also covers the extra columns of a wide frame. With
    // a width of 320 and 53 extra columns, 0..319 becomes -53..372; narrower areas stay as they
    // are.
    if (source->wide) {
        const float width = (float)source->display[2], extra = (float)source->extra_columns;
        for (u32 v = 0; v < result.views; ++v) {
            float* a = result.view[v].area;
            if (a[0] <= 0.0f && a[2] >= width - 1.0f) a[0] -= extra, a[2] += extra;
        }
    }
    if (result.verdict_ok) {
        const u64 bytes = (u64)source->vertices.count * 3 * sizeof(float);
        if (s_pos_x.reserve(bytes) && s_pos_y.reserve(bytes)) {
            // The probe uses the fraction of the first in-between frame, 1/3 for two frames.
            // Clamped vertices at that point turn an accepted camera into a refusal, before any
            // frame has been held.
            framegen_warp_vertices(&source->vertices, &result, placements, 1.0 / (n + 1),
                                   static_cast<float*>(s_pos_x.data), static_cast<float*>(s_pos_y.data), nullptr);
            if (result.clamped > 0) {
                result.verdict_ok = 0;
                result.reason = "camera passes through geometry";
            }
        }
    }
    // Stored even when refused, because a forced plan goes on with it and framegen_plan_estimate
    // hands it out.
    s_estimate = result;
    return result.verdict_ok || framegen_forced();
}

// Steps 11 to 14: how many in-between frames this present gets (0: none).
i32 planned_count(u64 now, bool behind, double T, i32 cadence, double real_cost, double budget) {
    // Forced generation skips back-off, hold and cost checks: a cadence of 3 refreshes per real
    // frame gives 2 in-between frames, and a cadence of 1 or 2 gives 1.
    if (framegen_forced()) return cadence >= 3 ? cadence - 1 : 1;
    const double now_s = seconds(now);
    ensure_breaker();
    if (!framegen_deadline_reached(&s_breaker, now_s) || behind || now < framegen_hold_until_ns()) return 0;
    const double gen = framegen_budget_guard_update(&estimator(), now_s, budget);
    const double swap = present_swap_seconds_avg();
    // Each in-between frame also costs a swap of its own. Without a cost estimate yet, the value
    // passed on is 0 and not the swap time alone.
    const double per_frame = gen > 0.0 ? gen + swap : 0.0;
    const i32 cap = framegen_ticker_advance(&ceiling(), now_s);
    const double R = framegen_cadence_rate(T, framegen_display_hz());
    return framegen_affordable_frames(T, R, real_cost, per_frame, k_budget_factor, cap);
}

// Turns the present into a plan. The caller must have reserved s_payload for `bytes`. The present
// is replayed into the held image first, then the plan's fields are set, and last the first
// in-between frame is attempted at once.
void arm(s16 opcode, const u8* payload, u32 bytes, i32 n, i32 older, i32 newer, u64 start, double T,
         u64 stall_snapshot) {
    std::memcpy(s_payload.data, payload, bytes);
    s_payload_bytes = bytes;
    // Cleared before the replay, so that if no image is taken this time, gl_present_deferred_frame
    // does not show the one from an earlier plan.
    s_held.captured = false;
    s_held.capturing = true;
    gl_ring_replay_present(opcode, payload, bytes);
    s_held.capturing = false;
    if (framegen_method() == 1 && newer >= 0 && newer < FRAMEGEN_JOURNALS) save_real_image(newer);
    const double R = framegen_display_hz();
    s_plan.active = true;
    s_plan.older = older, s_plan.newer = newer;
    s_plan.count = n;
    s_plan.next_index = 1;
    s_plan.start_ns = start;
    s_plan.period_ns = (u64)(T * 1e9);
    s_plan.interval_ns = (u64)(framegen_generated_interval(T, R, n) * 1e9);
    const u64 d = s_plan.deadline_ns;
    // A deadline left by the previous plan is kept when it lies within one interval from now,
    // which carries the pacing over. With start at 100 ms and an interval of 8 ms, 105 is kept,
    // while 99 or 109 becomes 100.
    if (!(d >= start && d <= start + s_plan.interval_ns)) s_plan.deadline_ns = start;
    s_plan.stall_snapshot = stall_snapshot;
    // A nonzero result is the time of the next step, and the ring's timer wakes the render thread
    // for it.
    if (const u64 next = framegen_generate_frames(gl_clock_now_ns())) gl_ring_set_timer_deadline(next);
}

// Needs a current context when a name is nonzero. Zero names are skipped and both end up 0, so a
// second call does nothing.
bool release_gl(GLuint* framebuffer, GLuint* texture) {
    if (*framebuffer) gl.DeleteFramebuffers(1, framebuffer);
    if (*texture) gl.DeleteTextures(1, texture);
    *framebuffer = *texture = 0;
    return true;
}

// Reprojection: the newer journal's display image into the next slot, from
// the frame's native-wide surface when it has one (its whole width), else
// from the VRAM surface.
void save_real_image(i32 journal) {
    const FramegenJournal* j = framegen_journal(journal);
    if (!j || !gl_pipeline_ready() || !gl_has_context() || !gl_surfaces.vram_fbo) return;
    // Writing the slot after the last one keeps the previous real image intact, so the images of
    // two successive frames are there together.
    SavedImage& slot = s_saved[(s_saved_last + 1) & 1];
    // Unmarked until the copy is complete: an early return below leaves a slot that
    // framegen_saved_image will not find.
    slot.journal = -1;
    const i32 s = gl_scale.surface_scale;
    const i32 W = gl_wide.width, X = gl_wide.extra;
    const i32 wide_slot = W > 0 ? gl_find_wide_slot(j->display[0]) : -1;
    const GLuint from = wide_slot >= 0 ? gl_wide.slots[wide_slot].framebuffer : gl_surfaces.vram_fbo;
    const i32 x0 = wide_slot >= 0 ? 0 : j->display[0], x1 = wide_slot >= 0 ? W : j->display[0] + j->display[2];
    // Rows are cut to the 512 of VRAM: a display at y 480 with height 240 saves only rows 480 to
    // 511, 32 of them.
    const i32 y0 = std::max(j->display[1], 0), y1 = std::min(j->display[1] + j->display[3], 512);
    const i32 w = (x1 - x0) * s, h = (y1 - y0) * s;
    if (w <= 0 || h <= 0) return;
    if (!slot.texture || slot.width != w || slot.height != h) {
        release_gl(&slot.framebuffer, &slot.texture);
        slot.texture = gl_create_texture(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
        slot.width = w, slot.height = h;
        // Three cost samples are skipped after a reallocation, so that this one-time work does not
        // weigh on the estimate of a normal frame.
        framegen_cost_estimator_skip(&estimator(), 3);
        if (!gl_create_framebuffer(&slot.framebuffer, slot.texture, 0)) {   // it says why
            release_gl(&slot.framebuffer, &slot.texture);
            slot.width = slot.height = 0;
            return;
        }
    }
    // Batched triangles are not in the surface yet; without these flushes the copy would lack the
    // last primitives of the frame.
    gl_flush_color_batch();
    gl_flush_textured_batch();
    // The scissor box also limits a blit's destination, so a leftover draw area would cut the
    // saved image.
    gl.Disable(GL_SCISSOR_TEST);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, from);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, slot.framebuffer);
    gl.BlitFramebuffer(x0 * s, y0 * s, x1 * s, y1 * s, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // The wide surface's centre is the VRAM picture, kept there, when the
    // fast path shows it so.
    const i32 centre = W - 2 * X;
    // The second copy replaces the middle of the first: for a surface 426 wide with 53 extra
    // columns on each side, the centre is 320 and lands at columns 53 to 372, times the scale.
    if (wide_slot >= 0 && gl_wide_centre_is_vram() && !gl_scale.hires_window_mode && centre > 0) {
        const i32 cx = j->display[0];
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, gl_surfaces.vram_fbo);
        gl.BlitFramebuffer(cx * s, y0 * s, (cx + centre) * s, y1 * s, X * s, 0, (X + centre) * s, h,
                           GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    slot.scale = s;
    slot.journal = journal;
    s_saved_last = (s_saved_last + 1) & 1;
}
}  // namespace

// Returns 1 when a plan holds the real frame and 0 when it is to be presented normally. The order
// matters: the old plan ends before a journal is closed, the closed journals give the pair, and
// the costs are read before the frame count is decided.
i32 framegen_plan_at_present(s16 opcode, const u8* payload, u32 payload_bytes, i32 stale) {
    if (!framegen_enabled() || payload_bytes < k_present_head_bytes) return 0;
    const i32* args = reinterpret_cast<const i32*>(payload) + k_arg_word;
    const bool wide = opcode == GL_OP_PRESENT_OVERSIZE_WIDE;
    FramegenDisplayBuffer key = {args[0], args[1], args[2], args[3]};
    if (wide) {
        // The wide present names the buffer by its key; the buffer is the
        // surface's 4:3 centre (320 wide when the width is not known).
        const i32 centre = gl_wide.width - 2 * gl_wide.extra;
        // The wide present carries its height in args[2], where the plain one has its width.
        key.width = centre > 0 ? centre : 320, key.height = args[2];
    }
    const u64 start = gl_clock_now_ns();
    FramegenJournalState& js = framegen_journal_state();

    // The closed journals are dropped at once. The one being captured holds records from before
    // the reset, so it is only flagged, and framegen_close_journal marks it invalid when it ends.
    if (framegen_journal_take_reset_request()) {
        for (i32 i = 0; i < FRAMEGEN_JOURNALS; ++i)
            if (i != js.capture) framegen_journal(i)->valid = 0;
        js.capture_interrupted = 1;
        s_flips.have_last = false;
    }
    update_display_table(key);

    // Flips: the same buffer again is no new real frame.
    ++s_flips.since_flip;
    // A repeat of the shown buffer leaves a running plan alone. It has already been counted above,
    // so presents A, A, B give a length of 2 vblanks at B.
    if (s_flips.have_last && s_flips.last_x == key.x && s_flips.last_y == key.y) return s_plan.active ? 1 : 0;
    // The held real frame goes out before anything newer, which keeps real frames in order. It
    // also frees the plan's two journals before a new capture slot is chosen.
    if (s_plan.active) gl_present_deferred_frame();
    framegen_set_flip_vblanks(s_flips.have_last ? std::min(s_flips.since_flip, 4) : 1);
    s_flips.since_flip = 0;
    s_flips.have_last = true;
    s_flips.last_x = key.x, s_flips.last_y = key.y;
    ++s_flips.flips;
    const FramegenDisplayTable& table = framegen_display_table();
    // The buffer now shown is the one being drawn into, so its frame is complete. If drawing had
    // already moved on to another known buffer, the journal was closed then. `pending` is cleared
    // only afterwards, as closing reads the display rectangle through it.
    if (js.pending >= 0 && js.pending < table.count && table.entries[js.pending].x == key.x &&
        table.entries[js.pending].y == key.y) {
        framegen_close_journal();
        js.pending = -1;
    }

    // The pair to generate between.
    i32 newer = js.newest, older = -1;
    FramegenJournal* nj = framegen_journal(newer);
    // Only when the newest journal is the frame being shown, or is invalid, does it get this
    // present's settings and a partner. Otherwise `older` stays -1 and the pair is refused below.
    if (!nj->valid || (nj->display[0] == key.x && nj->display[1] == key.y)) {
        nj->wide = wide ? 1 : 0;
        nj->filter = wide ? args[3] : args[4];
        nj->aspect = wide ? 0 : args[5];
        older = js.older;
    }

    const u64 last_gen = s_last_generated_ns.load();
    const bool recent = last_gen != 0 && start - last_gen < k_recent_ns;
    const double G = framegen_guest_hz() > 1.0 ? framegen_guest_hz() : 59.94;
    // The late flag is taken first in the condition, so it is consumed at each flip even when
    // generation is not to blame; a late mark from long ago cannot trip the back-off later. Method
    // 1 is not blamed while its last CPU time was under 3 ms.
    if (framegen_take_guest_late() && recent && !(framegen_method() == 1 && s_last_gen_cpu_ms < 3.0))
        framegen_back_off("guest late");
    (void)framegen_take_hold_reason();

    const u64 stall_snapshot = gl_ring_get_stall_count();
    RenderThreadStats stats{};
    gl_ring_get_stats(&stats);
    const u64 waits = stats.backpressure_ns + stats.ring_full_ns;
    // The ring's wait times are running totals, so the difference is the wait since the last flip.
    // More than a quarter of the real frame trips the back-off: at 60 Hz and 2 vblanks, above
    // about 8.3 ms.
    const double waited = seconds(waits - s_last_wait_ns);
    s_last_wait_ns = waits;
    if (waited > framegen_flip_vblanks() * 0.25 / G && recent) framegen_back_off("queue backed up");

    const bool behind = recent && stale;
    if (behind) framegen_ticker_restart(&ceiling(), s_plan.active ? s_plan.count : s_plan.last_n, seconds(start));

    ensure_breaker();
    const double T = framegen_real_period();
    const i32 cadence = framegen_cadence_multiple(T, framegen_display_hz());
    const double swap = present_swap_seconds_avg();
    const double real_cost = framegen_flip_vblanks() * dynres_real_cpu_seconds() + swap;
    // The swap is taken off twice, within `real_cost` for the real frame and once more here. With
    // T 33.3 ms, 2 vblanks of 4 ms CPU and a 1 ms swap, real_cost is 9 and the budget 28.3 - 9 - 1
    // = 18.3 ms.
    const double budget = k_budget_factor * T - real_cost - swap;
    read_generation_costs(budget);

    // Refusals: no pair, journals that cannot be trusted or do not match.
    const FramegenJournal* oj = framegen_journal(older);
    // A missing partner also ends here, as framegen_journal(-1) is null. The null test must stay
    // first.
    if (!oj || !oj->valid || !nj->valid || oj->display[2] != nj->display[2] || oj->display[3] != nj->display[3] ||
        oj->wide_width != nj->wide_width || oj->scale <= 0) {
        s_plan.last_n = 0;
        return 0;
    }
    if (!gl_scale.hires_window_mode) framegen_ensure_targets(nj->wide);
    const i32 n = planned_count(gl_clock_now_ns(), behind, T, cadence, real_cost, budget);
    s_plan.last_n = n;
    // The camera estimate runs only when at least one frame is affordable, and the payload room is
    // secured before arm copies into it. Any refusal leaves `last_n` at 0.
    if (n <= 0 || !estimate_camera(*oj, *nj, n) || !s_payload.reserve(payload_bytes)) {
        s_plan.last_n = 0;
        return 0;
    }
    arm(opcode, payload, payload_bytes, n, older, newer, start, T, stall_snapshot);
    return 1;
}

// Starts a pause and restarts the ceiling from the count in use, that of the running plan or else
// the last one decided.
void framegen_back_off(const char* reason) {
    ensure_breaker();
    const double now = seconds(gl_clock_now_ns());
    framegen_backoff_trip(&s_breaker, now, reason);
    framegen_ticker_restart(&ceiling(), s_plan.active ? s_plan.count : s_plan.last_n, now);
}

// Ends the plan and shows the held real frame, at most once since `captured` is cleared before
// drawing. The journal code also calls it when it needs a slot the plan occupies.
void gl_present_deferred_frame() {
    s_plan.active = false;
    if (!s_held.captured) return;
    s_held.captured = false;
    if (gl_has_context()) {
        i32 w = 0, h = 0;
        gl_drawable_size(&w, &h);
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, s_held.framebuffer);
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        gl.Disable(GL_SCISSOR_TEST);
        // The held image keeps its own size, so after a window resize the blit may not cover
        // everything; the window is cleared to black first.
        if (w != s_held.width || h != s_held.height) {
            gl.Viewport(0, 0, w, h);
            gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
            gl.Clear(GL_COLOR_BUFFER_BIT);
        }
        gl.BlitFramebuffer(0, 0, s_held.width, s_held.height, 0, 0, s_held.width, s_held.height, GL_COLOR_BUFFER_BIT,
                           GL_NEAREST);
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        present_swap_window();
    }
    framegen_count_real_present();
    s_plan.deadline_ns = framegen_next_deadline(s_plan.deadline_ns, gl_clock_now_ns(), s_plan.interval_ns);
}

// The outputs are written only when a plan is active; otherwise they keep the caller's values.
bool framegen_plan_journals(i32* older, i32* newer) {
    if (!s_plan.active) return false;
    *older = s_plan.older, *newer = s_plan.newer;
    return true;
}

void framegen_plan_forget_flips() { s_flips.have_last = false; }

// The placements pointer holds until the next estimate, which may move or overwrite the buffer.
const FramegenCameraResult* framegen_plan_estimate(const FramegenPlacement** placements) {
    if (placements) *placements = static_cast<const FramegenPlacement*>(s_placements.data);
    return &s_estimate;
}

bool framegen_saved_image(i32 journal, FramegenSavedImage* out) {
    // Empty slots carry -1, so a negative index must not reach the comparison.
    if (journal < 0) return false;
    for (const SavedImage& slot : s_saved) {
        if (slot.journal != journal || !slot.texture) continue;
        *out = FramegenSavedImage{slot.framebuffer, slot.texture, slot.width, slot.height, slot.scale};
        return true;
    }
    return false;
}

void framegen_plan_set_estimate_for_test(const FramegenCameraResult& estimate, const FramegenPlacement* placements,
                                         u32 records) {
    s_estimate = estimate;
    if (records && s_placements.reserve((u64)records * 3 * sizeof(FramegenPlacement)))
        std::memcpy(s_placements.data, placements, (u64)records * 3 * sizeof(FramegenPlacement));
}

void framegen_plan_save_image_for_test(i32 journal) { save_real_image(journal); }

void framegen_plan_skip_cost_samples(i32 n) { framegen_cost_estimator_skip(&estimator(), n); }

bool framegen_hold_finished_frame(i32 width, i32 height) {
    // False means nothing was held: outside arm's replay this is an ordinary present and the
    // window image is left to it.
    if (!s_held.capturing || !gl_has_context() || width < 1 || height < 1) return false;
    if (!s_held.texture || s_held.width != width || s_held.height != height) {
        release_gl(&s_held.framebuffer, &s_held.texture);
        s_held.texture = gl_create_texture(GL_RGBA8, width, height, GL_RGBA, GL_UNSIGNED_BYTE);
        s_held.width = width, s_held.height = height;
        if (!gl_create_framebuffer(&s_held.framebuffer, s_held.texture, 0)) {   // it says why
            release_gl(&s_held.framebuffer, &s_held.texture);
            s_held.width = s_held.height = 0;
            return false;
        }
    }
    // Copies from the window's framebuffer, so the image must be taken before a swap, after which
    // the back buffer's contents are undefined.
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, s_held.framebuffer);
    gl.BlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    s_held.captured = true;
    return true;
}

void framegen_release_held_frame() {
    // Without a context the names cannot be deleted; they are only forgotten, and the next hold
    // creates new ones.
    if (gl_has_context()) release_gl(&s_held.framebuffer, &s_held.texture);
    s_held.framebuffer = s_held.texture = 0;
    s_held.width = s_held.height = 0;
    s_held.captured = false;
}

void framegen_release_targets() {
    for (SavedImage& slot : s_saved) {
        if (gl_has_context()) release_gl(&slot.framebuffer, &slot.texture);
        slot = SavedImage{0, 0, 0, 0, 0, -1};
    }
    framegen_reproject_release();
    // Resetting the capacity along with the pointer makes the next reserve allocate again instead
    // of trusting freed memory.
    for (Buffer* b : {&s_pos_x, &s_pos_y}) {
        std::free(b->data);
        *b = Buffer{};
    }
}

FramegenPlan& framegen_plan_state() { return s_plan; }

const u8* framegen_plan_payload(u32* bytes) {
    *bytes = s_payload_bytes;
    return static_cast<const u8*>(s_payload.data);
}

void framegen_plan_lower_ceiling(u64 now_ns) { framegen_ticker_restart(&ceiling(), s_plan.count, seconds(now_ns)); }

u64 framegen_plan_last_generated_ns() { return s_last_generated_ns.load(); }

// framegen_timing_end may be called only after this returned true. With four results still pending
// the frame goes untimed, because reusing a slot would lose a result not read yet.
bool framegen_timing_begin() {
    if (s_timing.available < 0) {
        s_timing.available = gl.GenQueries && gl.BeginQuery && gl.EndQuery && gl.GetQueryObjectui64v ? 1 : 0;
        if (s_timing.available == 1) gl.GenQueries(k_timing_slots, s_timing.queries);
    }
    if (s_timing.available != 1 || s_timing.issued - s_timing.completed >= (u32)k_timing_slots) return false;
    gl.BeginQuery(GL_TIME_ELAPSED, s_timing.queries[s_timing.issued % k_timing_slots]);
    return true;
}

void framegen_timing_end(u64 cpu_ns) {
    gl.EndQuery(GL_TIME_ELAPSED);
    // `issued` advances only after the CPU time is stored, so begin and end use the same slot and
    // the reader finds both times together.
    s_timing.cpu_ns[s_timing.issued % k_timing_slots] = cpu_ns;
    ++s_timing.issued;
}

// The reset is only requested here and acted on at the next present, while the held frame is shown
// now so that no real frame is lost.
void framegen_render_thread_released() {
    framegen_journal_request_reset();
    if (s_plan.active) gl_present_deferred_frame();
}

FramegenPlanView framegen_plan_view() {
    return FramegenPlanView{s_plan.active, s_plan.count, s_plan.last_n, s_flips.flips, s_plan.older, s_plan.newer,
                            s_held.captured, s_breaker.reason, s_breaker.trips,
                            {s_saved[0].journal, s_saved[1].journal}, s_saved_last};
}

void framegen_note_generated_present(u64 now_ns) {
    s_last_generated_ns.exchange(now_ns);
    framegen_count_generated_present();
}

void framegen_plan_set_generation_for_test(u64 last_generated_ns, double cpu_ms) {
    s_last_generated_ns.store(last_generated_ns);
    s_last_gen_cpu_ms = cpu_ms;
}

void framegen_plan_set_for_test(bool active, i32 older, i32 newer) {
    s_plan.active = active;
    s_plan.older = older, s_plan.newer = newer;
}

void framegen_plan_reset_for_test() {
    framegen_release_held_frame();
    s_plan = FramegenPlan{};
    s_flips = Flips{};
    s_last_generated_ns.store(0);
    s_breaker = FramegenBreaker{};
    s_breaker_method = -1;
    // Clearing the two flags makes the estimator and the ceiling initialise again on their next
    // use.
    s_estimator_made = s_ceiling_made = false;
    s_last_wait_ns = 0;
    s_last_gen_cpu_ms = 0.0;
    s_estimate = FramegenCameraResult{};
    s_timing = GenTiming{{}, {}, 0, 0, -1};
}
