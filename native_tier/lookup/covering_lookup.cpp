// The covering lookup and its cache.
#include "native_tier/lookup/covering_lookup.h"

#include <cstring>

#include "native_tier/cache/candidate_table.h"
#include "native_tier/lookup/lookup_internal.h"

// Answers which registered candidate covers a guest PC, through a direct-mapped cache. A miss
// walks the list of the PC's page, or all candidates once the page lists have overflowed, and
// keeps the best valid one. The result replaces the slot together with the registration
// generation, so a new registration makes older slots stale.
LookupState g_lookup;

namespace {
constexpr u32 WINDOW_LAST = 0x7FFFFFu;

u32 slot_of(u32 key) { return (key * 14769u) & (COVERING_SLOTS - 1); }

// Keeps the better of best and i: the higher kind, then the higher index.
void consider(i32* best, i32 i, u32 segment, u32 pc) {
    if (!native_candidate_covers(i, segment, pc)) return;
    if (*best < 0) {
        *best = i;
        return;
    }
    const OverlayCandidate* b = native_candidate(*best);
    const OverlayCandidate* c = native_candidate(i);
    // Kind outranks index: a candidate 4 of kind 2 beats a candidate 9 of kind 1.
    if (c->kind > b->kind || (c->kind == b->kind && i > *best)) *best = i;
}
}  // namespace

bool native_candidate_covers(i32 index, u32 segment, u32 pc) {
    const OverlayCandidate* c = native_candidate(index);
    if (!c || c->state == CANDIDATE_BLACKLISTED || c->seg != segment || c->nranges <= 0) return false;
    bool inside = false;
    u32 lowest = c->range_start[0];
    for (i32 i = 0; i < c->nranges; ++i) {
        const u32 start = c->range_start[i];
        // The 64-bit sum keeps a range that ends at the top of the address space from wrapping to
        // 0.
        if (pc >= start && (u64)pc < (u64)start + c->range_length[i]) inside = true;
        if (start < lowest) lowest = start;
    }
    if (!inside || lowest != c->addr) return false;
    // Comes last because the check has effects, which candidates that do not contain pc must not
    // trigger.
    return native_candidate_check(index);
}

i32 native_find_covering_candidate(u32 segment, u32 pc) {
    if (!native_candidates_booted() || pc > WINDOW_LAST) return -1;
    const u32 key = segment | pc;
    CoveringSlot& slot = g_lookup.slots[slot_of(key)];
    const u32 generation = native_registration_generation();
    // Even a matching slot is tested again, since a candidate can lose its validity without any
    // new registration.
    if (slot.generation == generation && slot.candidate >= 0 && slot.key == key &&
        native_candidate_covers(slot.candidate, segment, pc))
        return slot.candidate;
    // A cached -1 is not answered: a stale candidate may have become valid
    // again without any registration.
    i32 best = -1;
    if (native_page_lists_overflowed()) {
        const i32 n = native_candidate_count();
        for (i32 i = 0; i < n; ++i) consider(&best, i, segment, pc);
    } else {
        for (i32 node = native_page_list_head(pc >> 12); node >= 0;) {
            const NativePageNode* n = native_page_node(node);
            consider(&best, n->candidate, segment, pc);
            node = n->next;
        }
    }
    slot = {key, generation, best};
    return best;
}
