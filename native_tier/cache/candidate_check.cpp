// The validity check. The common case costs one page-store sum per range:
// equal sums mean no store went into the candidate's pages since the last
// check, so its standing holds. Only after a store (or a state load) are
// the live bytes hashed and the code shape checked again.
#include "core/abi/cpu_context.h"
#include "core/bus/code_validity.h"
#include "core/bus/memory.h"
#include "native_tier/cache/candidate_internal.h"
#include "platform/hash_crc32.h"

namespace {
// The range lies in guest RAM: below 8 MiB, not empty, and its length fits
// from its RAM offset to the end of RAM.
inline bool in_ram(u32 start, u32 length, u32 ram_size) {
    return start < NATIVE_WINDOW && length != 0 && length <= ram_size - (start & ram_mask);
}
}  // namespace

// The same sum mem_sum_page_writes gives range by range, taken from the
// counters directly: this is the whole cost of the common check.
i32 native_candidate_page_sum(const OverlayCandidate& c) {
    const u32 ram_size = mem_get_ram_size();
    const u32* counts = mem_page_store_counts();
    u32 sum = 0;
    for (i32 i = 0; i < c.nranges; ++i) {
        const u32 start = c.range_start[i], length = c.range_length[i];
        if (!in_ram(start, length, ram_size)) continue;
        const u32 offset = start & ram_mask;
        const u32 last = (offset + length - 1) >> NATIVE_PAGE_SHIFT;
        for (u32 page = offset >> NATIVE_PAGE_SHIFT; page <= last; ++page) sum += counts[page];
    }
    return (i32)sum;
}

bool native_candidate_range_crc(const OverlayCandidate& c, u32* crc) {
    const u32 ram_size = mem_get_ram_size();
    const u8* bytes = mem_get_ram();
    u32 state = 0xFFFFFFFFu;
    for (i32 i = 0; i < c.nranges; ++i) {
        if (!in_ram(c.range_start[i], c.range_length[i], ram_size)) {
            *crc = 0;
            return false;
        }
        state = crc32_update(state, bytes + (c.range_start[i] & ram_mask), c.range_length[i]);
    }
    *crc = c.nranges > 0 ? ~state : 0;
    return true;
}

namespace {
OverlayCandidate ranges_only(const u32* starts, const u32* lengths, i32 count) {
    OverlayCandidate c{};
    c.nranges = count < 0 ? 0 : count > NATIVE_CANDIDATE_RANGES ? NATIVE_CANDIDATE_RANGES : count;
    for (i32 i = 0; i < c.nranges; ++i) {
        c.range_start[i] = starts[i];
        c.range_length[i] = lengths[i];
    }
    return c;
}
}  // namespace

i32 native_ranges_page_sum(const u32* starts, const u32* lengths, i32 count) {
    return native_candidate_page_sum(ranges_only(starts, lengths, count));
}

bool native_ranges_crc(const u32* starts, const u32* lengths, i32 count, u32* crc) {
    return native_candidate_range_crc(ranges_only(starts, lengths, count), crc);
}

void native_note_last_range_crc(u32 crc) { g_cand.stats.last_range_crc = crc; }

bool native_candidate_check(i32 index) {
    OverlayCandidate& c = g_cand.table[index];
    if (c.state == CANDIDATE_BLACKLISTED) return false;
    const i32 sum = native_candidate_page_sum(c);
    if (sum == c.val_gen) {
        if (c.state == CANDIDATE_VALID) return true;
        return false;   // stale, and nothing was stored since it was found so
    }
    u32 live = 0;
    const bool readable = native_candidate_range_crc(c, &live);
    g_cand.stats.crc_checks++;
    g_cand.stats.last_range_crc = live;
    c.val_gen = sum;
    if (readable && live == c.crc && native_ranges_code_shape_ok(c.range_start, c.range_length, c.nranges)) {
        if (c.state != CANDIDATE_VALID) {
            c.state = CANDIDATE_VALID;
            g_cand.stats.revalidations++;
            g_cand.stats.registered++;
        }
        return true;
    }
    if (c.state == CANDIDATE_VALID) {
        g_cand.stats.invalidations++;
        if (g_cand.stats.registered > 0) g_cand.stats.registered--;
    }
    c.state = CANDIDATE_STALE;
    g_cand.stats.stale_blocked++;
    return false;
}

// The interior entry's check: like the validity check, but a failed
// comparison leaves the state as it was (the covering lookup found the
// candidate; only its entry checks decide its standing).
bool native_candidate_check_interior(i32 index) {
    OverlayCandidate& c = g_cand.table[index];
    if (c.state == CANDIDATE_BLACKLISTED) return false;
    const i32 sum = native_candidate_page_sum(c);
    if (c.state == CANDIDATE_VALID && sum == c.val_gen) return true;
    u32 live = 0;
    const bool readable = native_candidate_range_crc(c, &live);
    g_cand.stats.crc_checks++;
    g_cand.stats.last_range_crc = live;
    c.val_gen = sum;
    if (!readable || live != c.crc || !native_ranges_code_shape_ok(c.range_start, c.range_length, c.nranges))
        return false;
    if (c.state != CANDIDATE_VALID) {
        c.state = CANDIDATE_VALID;
        g_cand.stats.registered++;
    }
    return true;
}
