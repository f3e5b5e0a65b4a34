// CD-ROM drive: the loading-speed settings the read timing applies, the
// post-load boost and the loading queries. The configured divisor takes
// effect at the boot point, so the BIOS boot always reads at real speed.
#include <algorithm>
#include <cstdio>

#include "core/abi/cpu_context.h"
#include "core/dispatch/boot_point.h"
#include "core/time/clock.h"
#include "disc_audio/cdrom/cdrom.h"
#include "disc_audio/cdrom/cdrom_state.h"
#include "platform/switches.h"

namespace {

CdromState& cd = g_cdrom;

constexpr i32 BUDGET_MAX = 4096;
// Counted in calls to cdrom_post_load_boost_tick, not in cycles.
constexpr i32 BOOST_FRAMES = 180;
constexpr u64 BOOST_DELAY_CAP = 4096;       // cycles
constexpr u32 RECENT_LOAD_FRAMES = 30;

// Pulls every pending delay in to at most BOOST_DELAY_CAP cycles from now.
void clamp_step(bool report) {
    // One reading of the clock serves all three deadlines, so they are capped against the same
    // instant.
    const u64 now = cdrom_now();
    // A second response due in 100,000 cycles moves to 4,096 from now; one due in 1,000 keeps its
    // deadline.
    if (cd.second_pending && cd.second_deadline > now + BOOST_DELAY_CAP) {
        if (report)
            std::fprintf(stderr, "cdrom: savestate clamped pending cmd=0x%02X delay %d -> %d\n", cd.second_command,
                         (int)std::min<u64>(cd.second_deadline - now, 0x7FFFFFFF), (int)BOOST_DELAY_CAP);
        cd.second_deadline = now + BOOST_DELAY_CAP;
    }
    // XA streams keep their pace, since their sectors carry sound. For data reads the relative
    // delay and the absolute deadline are changed together so that they agree.
    if (cd.reading && !cd.xa_streaming && cd.read_delay > (i32)BOOST_DELAY_CAP) {
        if (report)
            std::fprintf(stderr, "cdrom: savestate clamped read_delay %d -> %d\n", cd.read_delay, (int)BOOST_DELAY_CAP);
        cd.read_delay = (i32)BOOST_DELAY_CAP;
        cd.read_deadline = now + BOOST_DELAY_CAP;
    }
    // A deadline of 0, meaning none, is never above the cap and so stays 0.
    if (cd.irq_deadline > now + BOOST_DELAY_CAP) cd.irq_deadline = now + BOOST_DELAY_CAP;
    // The clock may hold a later deadline than the drive now needs.
    if (!events_running) clock_schedule_next_event();
}

}  // namespace

// Only records the setting; the active divisor keeps its value until cdrom_commit_speed_divisor
// copies this one over it.
void cdrom_set_speed_divisor(i32 divisor) { cd.configured_divisor = divisor; }

i32 cdrom_commit_speed_divisor(void) {
    cd.active_divisor = cd.configured_divisor;
    return cd.active_divisor;
}

// Bypasses the configured divisor, which stays as it was, so a later commit replaces the forced
// value.
void cdrom_force_speed_divisor(i32 divisor) { cd.active_divisor = divisor; }

// Out-of-range requests are pulled in, not refused: 0 becomes 1 and 5000 becomes 4096.
void cdrom_set_instant_budget(i32 sectors_per_frame) {
    cd.instant_budget = std::clamp(sectors_per_frame, 1, BUDGET_MAX);
}

i32 cdrom_get_instant_budget(void) { return cd.instant_budget; }

// Clamps once straight away, without waiting for the first tick. Arming again restarts the count
// at its full length and does not add to it.
void cdrom_arm_post_load_boost(void) {
    cd.boost_frames = BOOST_FRAMES;
    const bool report = runtime_switches.post_load_probe;
    clamp_step(report);
    if (report)
        std::fprintf(stderr, "cdrom: savestate boost armed for %d vblanks (delay cap %d)\n", BOOST_FRAMES,
                     (int)BOOST_DELAY_CAP);
}

// Clamps before counting down, so a count of 1 still gets its clamp and 180 armed frames give 180
// clamping ticks.
void cdrom_post_load_boost_tick(void) {
    if (cd.boost_frames <= 0) return;
    clamp_step(false);
    --cd.boost_frames;
}

bool cdrom_post_load_boost_busy(void) {
    if (cd.boost_frames <= 0) return false;
    // A response whose deadline has already passed no longer counts as work ahead.
    const bool second_ahead = cd.second_pending && cd.second_deadline > cdrom_now();
    return second_ahead || (!cd.xa_streaming && cd.reading);
}

i32 cdrom_post_load_boost_frames(void) { return cd.boost_frames; }

bool cdrom_is_streaming_xa(void) { return cd.xa_streaming != 0; }

bool cdrom_is_streaming_or_busy(void) {
    return cd.xa_streaming || (cd.reading && (cd.mode & (CD_MODE_XA_ADPCM | CD_MODE_WHOLE_SECTOR | CD_MODE_XA_FILTER)));
}

bool cdrom_is_reading_data(void) { return cd.reading && !cd.xa_streaming; }

bool cdrom_is_loading_data(void) {
    if (cd.xa_streaming) return false;
    if (cd.reading) return true;
    // burst_valid keeps the initial burst_frame of 0 from passing as a recent load. After a
    // delivery at frame 100, this holds through frame 130.
    return cd.burst_valid && clock_get_frame_count() - cd.burst_frame <= RECENT_LOAD_FRAMES;
}
