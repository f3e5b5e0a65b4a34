// Segment log and watched-site counters of the dispatchers.
#include <algorithm>
#include <cstdio>

#include "core/time/clock.h"
#include "diag/text_out.h"
#include "core/dispatch/dispatch_diag.h"

namespace {

// RING and SUMMARY must stay powers of two, because indexes are masked with size minus one.
constexpr u32 RING = 4096, SUMMARY = 1024, HISTORY = 32;

struct SegmentRecord {
    u64 serial;
    u32 target, canonical, ra, sp, frame, kind;
};
// A target of 0 marks a free slot, which is how the zero-initialised static table starts out
// empty.
struct SummarySlot {
    u32 target, canonical, kind;
    u64 count;
};
struct SegmentLog {
    SegmentRecord ring[RING];
    SummarySlot summary[SUMMARY];
    u64 serial;     // events logged
    u32 distinct;   // targets in the summary
};
SegmentLog s_log;

struct SiteHistory {
    u32 frame, count;
    u64 cycle;
};
struct SiteCounter {
    u32 max_per_frame, cur_frame, cur_count;
    bool seen;
    SiteHistory history[HISTORY];
    u64 written;   // history entries ever written
};
SiteCounter s_sites[SITE_COUNT];
const char* const k_site_keys[SITE_COUNT] = {"reentry_interp_8001A954", "dispatch_8001A954", "dispatch_80046264"};

// Open addressing from the target's word number: 0x80010008 starts at slot 2, then tries 3, 4 and
// so on. 512 rounds of two slots cover all 1024. Entries are never removed, so a free slot proves
// the target is new. When the table is full, a new target is left out here but still counts in the
// ring and total. An entry keeps the canonical address and kind of its first event.
void summarise(u32 target, u32 canonical, u32 kind) {
    for (u32 i = 0; i < 512; ++i) {
        for (u32 k = 0; k < 2; ++k) {
            SummarySlot& s = s_log.summary[((target >> 2) + 2 * i + k) & (SUMMARY - 1)];
            if (s.target == target) {
                s.count++;
                return;
            }
            if (s.target == 0) {
                s = {target, canonical, kind, 1};
                s_log.distinct++;
                return;
            }
        }
    }
}

}  // namespace

void cpu_log_segment_event(u32 target, u32 canonical, u32 ra, u32 sp, u32 frame, u32 kind) {
    // The serial is both the event's number and its write position, so after 4096 events the
    // oldest record is overwritten.
    SegmentRecord& r = s_log.ring[s_log.serial & (RING - 1)];
    r = {s_log.serial, target, canonical, ra, sp, frame, kind};
    s_log.serial++;
    summarise(target, canonical, kind);
}

// Tries the physical address first, then the 0x80000000 and 0xA0000000 aliases, and takes the
// first entry found. For 0xA0012340 it probes 0x00012340 and 0x80012340; the third form equals the
// target and is skipped.
void cpu_log_segment_miss(u32 target, bool (*probe)(u32 pc), u32 ra, u32 sp, u32 frame) {
    if (!probe) return;
    const u32 p = target & 0x1FFFFFFFu;
    u32 alias = 0;
    if (target >= 0x80000000u && probe(p)) alias = p;
    else if ((0x80000000u | p) != target && probe(0x80000000u | p)) alias = 0x80000000u | p;
    else if ((0xA0000000u | p) != target && probe(0xA0000000u | p)) alias = 0xA0000000u | p;
    if (!alias) return;
    cpu_log_segment_event(target, alias, ra, sp, frame, SEGMENT_KIND_GAME);
}

u64 cpu_get_segment_miss_total(void) { return s_log.serial; }
u32 cpu_get_segment_miss_unique(void) { return s_log.distinct; }

// Sorts pointers, so the hash positions stay put. Targets are unique in the table, which makes the
// order total. Null output arrays are skipped, and the result is the number of entries filled.
u32 cpu_top_segment_misses(u32* targets, u32* canonicals, u64* counts, u32* kinds, u32 n) {
    const SummarySlot* order[SUMMARY];
    u32 used = 0;
    for (const SummarySlot& s : s_log.summary)
        if (s.target) order[used++] = &s;
    std::sort(order, order + used, [](const SummarySlot* x, const SummarySlot* y) {
        return x->count != y->count ? x->count > y->count : x->target < y->target;
    });
    const u32 filled = std::min(n, used);
    for (u32 i = 0; i < filled; ++i) {
        if (targets) targets[i] = order[i]->target;
        if (canonicals) canonicals[i] = order[i]->canonical;
        if (counts) counts[i] = order[i]->count;
        if (kinds) kinds[i] = order[i]->kind;
    }
    return filled;
}

const char* cpu_segment_kind_name(u32 kind) { return kind == SEGMENT_KIND_BIOS ? "bios" : "game"; }

// Notes in frames 7, 7 and 9 store {7, 2} in the history and leave frame 9 open with count 1. A
// frame without notes gets no entry, and the stored cycle is when the next counted frame began,
// not when the old one ended. The seen flag is needed because frame 0 is a valid number.
void cpu_site_counter_note(WatchedSite site, u32 frame) {
    if (site >= SITE_COUNT) return;
    SiteCounter& c = s_sites[site];
    if (c.seen && c.cur_frame == frame) {
        c.cur_count++;
    } else {
        if (c.seen) {   // close the previous frame's count
            c.history[c.written % HISTORY] = {c.cur_frame, c.cur_count, clock_now()};
            c.written++;
        }
        c.seen = true;
        c.cur_frame = frame;
        c.cur_count = 1;
    }
    c.max_per_frame = std::max(c.max_per_frame, c.cur_count);
}

// Writes object members, each with a trailing comma, so the caller supplies the braces and a
// further member.
size_t cpu_write_site_counter_json(char* buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    TextOut out = text_out_begin(buffer, size);
    auto put = [&](const char* fmt, auto... args) { text_out_put(&out, fmt, args...); };
    for (u32 s = 0; s < SITE_COUNT; ++s) {
        const SiteCounter& c = s_sites[s];
        put("  \"%s\": {\"max_per_frame\": %u, \"cur_frame\": %u, \"cur_count\": %u, \"history\": [", k_site_keys[s],
            c.max_per_frame, c.cur_frame, c.cur_count);
        // Starts at the oldest entry still held: after 40 writes that is number 8.
        const u64 first = c.written > HISTORY ? c.written - HISTORY : 0;
        bool comma = false;
        // Stopping at 96 free bytes leaves room for one more entry, at most 65 characters, and the
        // closing brackets.
        for (u64 i = first; i < c.written && size - out.len > 96; ++i) {
            const SiteHistory& h = c.history[i % HISTORY];
            put("%s{\"f\": %u, \"n\": %u, \"cyc\": %llu}", comma ? ", " : "", h.frame, h.count, (unsigned long long)h.cycle);
            comma = true;
        }
        put("]},\n");
    }
    return out.len;
}
