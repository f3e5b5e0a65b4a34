// Audio level meters and trace counters.
#include "disc_audio/audio/audio_meters.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

constexpr u32 LOUD = 256;

AudioLevelMeter s_meter[AUDIO_METERS];
std::mutex s_host_lock;   // meter 2 alone is fed from SDL's audio thread
u64 s_events_by_kind[AUDIO_TRACE_KINDS];
u64 s_events;
i32 s_queue_max, s_queue_min;
bool s_queue_seen;
u32 s_frame;

u32 larger(u32 a, u32 b) { return a > b ? a : b; }

void add(u32 meter, u32 n, u32 nonzero, u32 loud, u32 peak) {
    // Locking is deferred so that the meters fed on the emulation thread skip it.
    std::unique_lock<std::mutex> lock(s_host_lock, std::defer_lock);
    if (meter == AUDIO_METER_HOST) lock.lock();
    AudioLevelMeter& t = s_meter[meter];
    t.frames += n;
    t.nonzero_frames += nonzero;
    t.loud_frames += loud;
    t.peak = larger(t.peak, peak);
}

// Frames of two 16-bit samples, `frame(i)` giving them as one word (left in
// the low half). Plain loops over small integers, which the compiler
// vectorises: the meters see every output sample.
template <typename Frame>
void feed16(u32 meter, u32 n, Frame frame) {
    // Both extremes start at 0, so silence gives peak 0 and -lo is never negative. They are 32
    // bits wide because the magnitude of -32768 does not fit in an s16.
    s32 hi = 0, lo = 0;
    u32 nonzero = 0, loud = 0;
    for (u32 i = 0; i < n; ++i) {
        const u32 w = frame(i);
        // For example, 0xFF380064 splits into left 100 and right -200: a nonzero frame with peak
        // 200 that is not loud.
        const s16 l = (s16)(u16)w, r = (s16)(u16)(w >> 16);
        hi = std::max<s32>(hi, std::max(l, r));
        lo = std::min<s32>(lo, std::min(l, r));
        nonzero += w != 0;
        // The bitwise | avoids branches and yields 0 or 1, so a frame with both sides loud counts
        // once. A sample of exactly 256 is not loud.
        loud += (l > (s32)LOUD) | (l < -(s32)LOUD) | (r > (s32)LOUD) | (r < -(s32)LOUD);
    }
    add(meter, n, nonzero, loud, larger((u32)hi, (u32)-lo));
}

u32 magnitude(s32 v) { return (u32)(v < 0 ? -v : v); }

}  // namespace

void audio_meter_feed(u32 meter, const s16* f, u32 n) {
    if (meter >= AUDIO_METERS || !f) return;
    feed16(meter, n, [f](u32 i) {
        u32 w;
        // memcpy because s16 data need not be aligned for a 32-bit read.
        std::memcpy(&w, f + 2 * i, 4);
        return w;
    });
}

void audio_meter_feed_words(u32 meter, const u32* f, u32 n) {
    if (meter >= AUDIO_METERS || !f) return;
    feed16(meter, n, [f](u32 i) { return f[i]; });
}

// The inputs are 32-bit, so the peak here can exceed the 32768 at which the 16-bit feeds top out.
void audio_meter_feed_sums(u32 meter, const s32* l, const s32* r, u32 n) {
    if (meter >= AUDIO_METERS || !l || !r) return;
    u32 nonzero = 0, loud = 0, peak = 0;
    for (u32 i = 0; i < n; ++i) {
        const u32 m = larger(magnitude(l[i]), magnitude(r[i]));
        nonzero += m != 0;
        loud += m > LOUD;
        peak = larger(peak, m);
    }
    add(meter, n, nonzero, loud, peak);
}

void audio_meter_feed_silence(u32 meter, u32 n) {
    // Silent frames still raise the frame total, which lowers the nonzero and loud shares; the
    // peak stays.
    if (meter < AUDIO_METERS) add(meter, n, 0, 0, 0);
}

void audio_reset_meters(void) {
    std::lock_guard<std::mutex> lock(s_host_lock);
    // Clears the levels only: event counts, the queue range and the frame number carry on.
    std::memset(s_meter, 0, sizeof s_meter);
}

void audio_snapshot_meters(AudioMeterSnapshot* out) {
    if (!out) return;
    {
        // The lock covers just the meters. The fields copied after it are unguarded, so the
        // snapshot belongs on the emulation thread.
        std::lock_guard<std::mutex> lock(s_host_lock);
        std::memcpy(out->meter, s_meter, sizeof s_meter);
    }
    std::memcpy(out->events_by_kind, s_events_by_kind, sizeof s_events_by_kind);
    out->events = s_events;
    out->queue_max = s_queue_max;
    out->queue_min = s_queue_min;
    out->frame = s_frame;
}

void audio_trace_event(u32 kind, i32 value, i32 maximum) {
    (void)value;
    ++s_events;
    ++s_events_by_kind[kind < AUDIO_TRACE_KINDS ? kind : 0];
    if (kind != AUDIO_TRACE_PUMP) return;
    // The first report sets both ends, since a minimum starting at 0 would never rise. Levels of
    // 40 and then 25 leave 40 and 25.
    if (!s_queue_seen || maximum > s_queue_max) s_queue_max = maximum;
    if (!s_queue_seen || maximum < s_queue_min) s_queue_min = maximum;
    s_queue_seen = true;
}

void audio_set_trace_frame(u32 frame) { s_frame = frame; }

namespace {
double s_rate_stats[4];
}

void audio_set_rate_stat(i32 index, double rate) {
    if (index >= 0 && index < 4) s_rate_stats[index] = rate;
}

double audio_get_rate_stat(i32 index) { return index >= 0 && index < 4 ? s_rate_stats[index] : 0.0; }
