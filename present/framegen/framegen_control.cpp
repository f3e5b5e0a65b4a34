// The switches, the rates and the holds. The emulation thread writes them;
// the render thread reads them while it plans, so each is one atomic word.
#include "present/framegen/framegen_control.h"
#include "present/framegen/framegen_surfaces.h"

#include <atomic>
#include <cstring>

#include "devices/pgxp_geometry.h"
#include "platform/env.h"
#include "present/framegen/framegen.h"
#include "present/framegen/framegen_budget.h"
#include "present/framegen/framegen_journal.h"
#include "present/framegen/framegen_plan.h"
#include "present/present_frame.h"
#include "render_gl/context/gl_context.h"
#include "render_gl/ring/gl_clock.h"
#include "render_gl/ring/gl_recording.h"
#include "render_gl/ring/gl_ring.h"
#include "render_gl/ring/gl_ring_ops.h"
#include "render_gl/ring/gl_rt_mode.h"

namespace {
constexpr double k_default_guest_hz = 59.94;

std::atomic<i32> s_enabled{0};
// A plain word, unlike its neighbours: frame_generation writes it after the full sync, and
// otherwise only the test reset does.
i32 s_forced = 0;
std::atomic<i32> s_method{0};
std::atomic<double> s_display_hz{0.0};
std::atomic<double> s_guest_hz{k_default_guest_hz};
std::atomic<i32> s_flip_vblanks{1};
std::atomic<u64> s_hold_until_ns{0};
std::atomic<const char*> s_hold_reason{nullptr};
std::atomic<i32> s_guest_late{0};
// Used by framegen_note_end_of_frame and the test reset alone; what other threads need to know
// leaves through s_guest_late.
FramegenLateTracker s_late = {};
}  // namespace

bool framegen_enabled() { return s_enabled.load(std::memory_order_relaxed) != 0; }
i32 framegen_method() { return s_method.load(std::memory_order_relaxed); }
void framegen_method_fall_back() { s_method.store(0); }
bool framegen_forced() { return s_forced != 0; }
double framegen_display_hz() { return s_display_hz.load(std::memory_order_relaxed); }
double framegen_guest_hz() { return s_guest_hz.load(std::memory_order_relaxed); }
i32 framegen_flip_vblanks() { return s_flip_vblanks.load(std::memory_order_relaxed); }
// Clamped to 1..4, so 0 is stored as 1 and 6 as 4; framegen_real_period therefore never returns a
// zero period.
void framegen_set_flip_vblanks(i32 n) { s_flip_vblanks.exchange(n < 1 ? 1 : n > 4 ? 4 : n); }

// Two VBlanks per image at 59.94 Hz give 2 / 59.94, about 33.4 ms.
double framegen_real_period() {
    const double g = framegen_guest_hz();
    return (double)framegen_flip_vblanks() / (g > 1.0 ? g : k_default_guest_hz);
}

u64 framegen_hold_until_ns() { return s_hold_until_ns.load(); }
// The exchange hands out each reason once; a reason that was not taken before the next hold is
// replaced by the newer one.
const char* framegen_take_hold_reason() { return s_hold_reason.exchange(nullptr); }

void frame_generation(bool on) {
    gl_full_sync_internal("frame_generation");
    s_enabled.store(on ? 1 : 0);
    // rfind with position 0 is a prefix test: "1" and "10" force generation, "01" does not.
    s_forced = env_get_or("PSX_FRAME_GEN_FORCE", "").rfind("1", 0) == 0 ? 1 : 0;
    // Only switching off with a context present frees anything; switching on leaves the existing
    // resources alone.
    if (!on && gl_has_context()) {
        framegen_release_held_frame();
        framegen_release_targets();
        framegen_release_surfaces();
    }
    framegen_journal_reset();
}

void frame_generation_method(i32 method) {
    gl_full_sync_internal("frame_generation_method");
    // Every value except 1 selects redraw.
    const i32 m = method == 1 ? 1 : 0;
    // An unchanged method keeps the journals. After framegen_method_fall_back the stored method is
    // 0, so asking for 1 again passes this test and takes effect.
    if (m == s_method.load()) return;
    s_method.store(m);
    if (m == 0) framegen_release_targets();
    framegen_journal_reset();
}

void framegen_set_rates(double display_hz, double guest_hz) {
    s_display_hz.store(display_hz);
    // A rate of 1 or less, or NaN, leaves the previous guest rate in place. The display rate is
    // stored as given, since 0 means unknown there.
    if (guest_hz > 1.0) s_guest_hz.store(guest_hz);
}

void framegen_pause_for_dynres(i32 kind, double seconds) {
    if (!framegen_enabled()) return;
    const bool reprojection = framegen_method() == 1;
    // Reprojection ignores an over-budget notice (kind 1) and pauses only for the other kinds.
    if (kind == 1 && reprojection) return;
    // The reason is replaced even when the loop below finds a longer hold already running and
    // keeps its end time.
    s_hold_reason.exchange(kind == 1 ? "dynres over budget" : "dynres stepped down");
    // Under reprojection a requested 0.2 s becomes 0.05 s; redraw keeps the full 0.2 s.
    if (reprojection && seconds > 0.05) seconds = 0.05;
    if (seconds <= 0.0) seconds = 0.1;
    const u64 end = gl_clock_now_ns() + (u64)(seconds * 1e9);
    // Only ever lengthened: a shorter hold never cuts a longer one short.
    u64 current = s_hold_until_ns.load();
    // A failed exchange reloads `current`, so the loop ends either when this end is stored or when
    // another writer has stored one at least as late.
    while (end > current && !s_hold_until_ns.compare_exchange_weak(current, end)) {
    }
}

void framegen_note_end_of_frame() {
    const double g = framegen_guest_hz();
    // The negated comparison also turns away NaN, and it keeps the two divisions below finite.
    if (!framegen_enabled() || !(g > 1.0)) return;
    const double now = (double)gl_clock_now_ns() * 1e-9;
    // At 59.94 Hz the two limits passed are about 16.7 ms and 33.4 ms. The flag stays up until the
    // planner takes it, so several late frames between two real presents count as one.
    if (framegen_late_frame_check(&s_late, now, 1.0 / g, 2.0 / g)) s_guest_late.exchange(1);
}

bool framegen_take_guest_late() { return s_guest_late.exchange(0) != 0; }

void framegen_record_geometry(const GteViewVertex* records, const i32* xs, const i32* ys) {
    if (!framegen_enabled() || !gl_should_enqueue()) return;
    auto* p = static_cast<i32*>(gl_ring_reserve(GL_OP_FRAMEGEN_GEOMETRY, 0, sizeof(FramegenGeometry)));
    // Without ring space the triangle is dropped, and nothing may be committed because nothing was
    // reserved.
    if (!p) return;
    FramegenGeometry g;
    for (int i = 0; i < 3; ++i) {
        const GteViewVertex& r = records[i];
        g.keys[i] = r.key;
        g.screen[2 * i] = xs[i], g.screen[2 * i + 1] = ys[i];
        g.view[3 * i] = r.view_x, g.view[3 * i + 1] = r.view_y, g.view[3 * i + 2] = r.view_z;
        g.proj[i] = (i32)r.h;
    }
    // The record is assembled locally and copied as a whole before the commit, so a committed
    // record is complete.
    std::memcpy(p, &g, sizeof g);
    gl_ring_commit();
}

void framegen_control_reset_for_test() {
    s_enabled.store(0);
    s_forced = 0;
    s_method.store(0);
    s_display_hz.store(0.0);
    s_guest_hz.store(k_default_guest_hz);
    s_flip_vblanks.store(1);
    s_hold_until_ns.store(0);
    s_hold_reason.store(nullptr);
    s_guest_late.store(0);
    s_late = {};
}
