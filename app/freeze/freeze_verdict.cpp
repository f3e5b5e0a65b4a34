// The watchdog's judgement: what the last 1.9 s look like, and whether a
// wedge deserves a dump. The gate lets one dump through per class (hard
// freezes, everything else) and groups consecutive wedge ticks into one
// episode, so a wedge that lasts writes once.
#include "app/freeze/freeze_internal.h"
#include "devices/mdec.h"

namespace {

u32 class_of(u32 kind) { return kind == FREEZE_HARD ? 1 : 0; }
bool is_wedge(u32 kind) { return kind == FREEZE_HARD || kind == FREEZE_REENTRY_STORM || kind == FREEZE_SLOW || kind == FREEZE_SPIN; }

void end_episode(FreezeGate* g) {
    g->healthy_streak = 0;
    g->episode_kind = 0;
    g->episode_active = 0;
}

// A dump of kind is due unless its class is closed.
u32 due_or_suppressed(FreezeGate* g, u32 kind) {
    if (g->class_done[class_of(kind)]) {
        g->suppressed++;
        return 0;
    }
    g->pending_kind = kind;
    return kind;
}

}  // namespace

const char* freeze_kind_name(u32 kind) {
    switch (kind) {
    case FREEZE_HEALTHY: return "healthy";
    case FREEZE_HARD: return "hard_freeze";
    case FREEZE_REENTRY_STORM: return "reentry_storm";
    case FREEZE_SLOW: return "slow_frames";
    case FREEZE_FATAL: return "fatal";
    case FREEZE_SPIN: return "spin_freeze";
    default: return "unknown";
    }
}

u32 freeze_classify(const HeartbeatSample& newer, const HeartbeatSample& older) {
    // Counters are unsigned: a frame count that went backwards (a restart)
    // is no progress either.
    if (newer.frame <= older.frame) return FREEZE_HARD;
    const u64 frames = newer.frame - older.frame;
    const u64 reentries = newer.exc_re > older.exc_re ? newer.exc_re - older.exc_re : 0;
    if (frames <= ~0ull / FREEZE_STORM_PER_FRAME && reentries > frames * FREEZE_STORM_PER_FRAME) return FREEZE_REENTRY_STORM;   // more than that per frame
    if (frames < FREEZE_SLOW_FRAMES) return FREEZE_SLOW;
    // A game that waits for the next frame in one place, drawing each
    // frame, looks the same at every sample: only a picture that stopped
    // too makes the loop a spin.
    if (newer.cur_fn == older.cur_fn && newer.store_pc == older.store_pc && newer.dirty_insns == older.dirty_insns &&
        newer.gp0_words == older.gp0_words) {
        // Video playback keeps one decoding loop busy while frames flow.
        const u64 n = frames + 1;
        return mdec_is_recently_active(n > 0xFFFFFFFFu ? 0xFFFFFFFFu : (u32)n) ? FREEZE_HEALTHY : FREEZE_SPIN;
    }
    return FREEZE_HEALTHY;
}

u32 freeze_gate_event(FreezeGate* g, u32 verdict) {
    if (verdict == FREEZE_HEALTHY) {
        if (g->episode_active && ++g->healthy_streak >= FREEZE_HEALTHY_END) end_episode(g);
        return 0;
    }
    if (!is_wedge(verdict)) return 0;
    g->healthy_streak = 0;
    if (!g->episode_active) {
        g->episode_active = 1;
        g->episode_kind = verdict;
        return due_or_suppressed(g, verdict);
    }
    // A hard freeze is worse than whatever the episode was: it gets its own
    // dump.
    if (verdict == FREEZE_HARD && g->episode_kind != FREEZE_HARD) {
        g->episode_kind = FREEZE_HARD;
        return due_or_suppressed(g, FREEZE_HARD);
    }
    return 0;
}

void freeze_gate_after_dump(FreezeGate* g, bool ok) {
    const u32 c = class_of(g->pending_kind);
    if (ok) {
        g->class_done[c] = 1;
        g->auto_dumps++;
    } else {
        g->failed_dumps++;
        if (++g->class_failures[c] >= FREEZE_FAILS_CLOSE) g->class_done[c] = 1;
        end_episode(g);   // the next wedge tick tries again
    }
    g->pending_kind = 0;
}
