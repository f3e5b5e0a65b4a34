// The hot-pair table: guest calls that came back to another frame than the
// one they left, counted by (site return address, wild PC). Open
// addressing over 1,024 buckets with at most 16 probes; a pair that finds
// no room is counted on its home bucket. Only the emulation thread writes;
// the watchdog reads the fields with relaxed loads and may see a pair
// half-stored.
#include <atomic>

#include "app/freeze/freeze_internal.h"
#include "app/freeze/freeze_watchdog.h"
#include "core/dispatch/boot_point.h"
#include "core/exc/exc.h"

namespace {

constexpr u32 BUCKETS = 1024;
constexpr u32 PROBES = 16;

struct HotPairBucket {
    u32 site_ra, wild_pc, site_sp, guest_sp;
    u64 count;
    u32 frame;   // low half of the host frame counter when first seen
    u8 used;
};

HotPairBucket s_buckets[BUCKETS];
u32 s_unique;
HotPairFirst s_first;

template <typename T>
void put(T& field, T value) {
    std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}
template <typename T>
T get(T& field) {
    return std::atomic_ref<T>(field).load(std::memory_order_relaxed);
}

}  // namespace

void crash_note_hot_pair_entry(u32 site_ra, u32 site_sp, u32 wild_pc, u32 guest_sp) {
    if (!get(s_first.taken)) {
        put(s_first.site_ra, site_ra);
        put(s_first.wild_pc, wild_pc);
        put(s_first.site_sp, site_sp);
        put(s_first.guest_sp, guest_sp);
        put(s_first.frame, clock_get_frame_count());
        put(s_first.in_exception, exc_handler_active());
        put(s_first.taken, true);
    }
    const u32 home = ((site_ra * 433u) ^ (wild_pc * 567u)) & (BUCKETS - 1);
    for (u32 i = 0; i < PROBES; ++i) {
        HotPairBucket& b = s_buckets[(home + i) & (BUCKETS - 1)];
        if (get(b.used)) {
            if (b.site_ra == site_ra && b.wild_pc == wild_pc) {
                put(b.count, b.count + 1);
                return;
            }
            continue;
        }
        put(b.site_ra, site_ra);
        put(b.wild_pc, wild_pc);
        put(b.site_sp, site_sp);
        put(b.guest_sp, guest_sp);
        put(b.count, (u64)1);
        put(b.frame, clock_get_frame_count());
        put(b.used, (u8)1);
        put(s_unique, s_unique + 1);
        return;
    }
    // No room near home: the home bucket carries the count.
    put(s_buckets[home].count, s_buckets[home].count + 1);
}

void crash_top_hot_pair(u32* site_ra, u32* wild_pc, u32* site_sp, u32* guest_sp, u64* count, u32* unique) {
    int top = -1;
    u64 best = 0;
    for (u32 i = 0; i < BUCKETS; ++i) {
        HotPairBucket& b = s_buckets[i];
        const u64 n = get(b.count);
        if (get(b.used) && (top < 0 || n > best)) {
            top = (int)i;
            best = n;
        }
    }
    HotPairBucket zero = {};
    HotPairBucket& b = top >= 0 ? s_buckets[top] : zero;
    *site_ra = get(b.site_ra);
    *wild_pc = get(b.wild_pc);
    *site_sp = get(b.site_sp);
    *guest_sp = get(b.guest_sp);
    *count = top >= 0 ? best : 0;
    *unique = get(s_unique);
}

HotPairFirst crash_first_hot_pair(void) {
    HotPairFirst f;
    f.taken = get(s_first.taken);
    f.site_ra = get(s_first.site_ra);
    f.wild_pc = get(s_first.wild_pc);
    f.site_sp = get(s_first.site_sp);
    f.guest_sp = get(s_first.guest_sp);
    f.frame = get(s_first.frame);
    f.in_exception = get(s_first.in_exception);
    return f;
}

void hot_pairs_reset(void) {
    for (HotPairBucket& b : s_buckets) b = HotPairBucket{};
    s_unique = 0;
    s_first = HotPairFirst{};
}
