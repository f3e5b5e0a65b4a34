// Registration and the indexes: the entry index with its chains, the entry
// bitmap and the page lists.
#include <algorithm>
#include <cstring>

#include "core/abi/cpu_context.h"
#include "core/bus/code_validity.h"
#include "core/bus/memory.h"
#include "native_tier/cache/candidate_internal.h"
#include "platform/zero_memory.h"

// Static zeroes are not the empty state: a page_head of 0 names pool node 0, and generation 0
// would match zeroed negative entries. native_candidates_reset must run before the first
// registration or lookup.
CandidateState g_cand;

namespace {

constexpr u32 PHYS_MASK = 0x1FFFFFFFu;

// The entry-index slot of a pc: its own, or the empty one it would take;
// -1 when every slot was probed.
i32 entry_slot(u32 pc) {
    // Only the low 16 bits of the product count, so pcs 64 KiB apart start at the same slot and
    // are told apart by linear probing.
    u32 slot = (pc * 31153u) & (NATIVE_ENTRY_SLOTS - 1);
    for (u32 probes = 0; probes < NATIVE_ENTRY_SLOTS; ++probes) {
        const NativeEntrySlot& s = g_cand.entries[slot];
        // Stopping at the first empty slot is right only because single entries are not removed.
        // link_chain takes at most one slot per candidate, so 32,768 candidates fill at most half
        // of the 65,536 slots and the probe finds an end.
        if (s.pc == pc || s.pc == 0) return (i32)slot;
        slot = (slot + 1) & (NATIVE_ENTRY_SLOTS - 1);
    }
    return -1;
}

// Highest kind first; a newcomer goes before the first member whose kind
// is not greater than its own, so among equals the newest leads.
void link_chain(i32 index) {
    OverlayCandidate& c = g_cand.table[index];
    const i32 slot = entry_slot(c.addr);
    if (slot < 0 || c.addr == 0) return;   // unreachable by entry pc; the page lists still know it
    NativeEntrySlot& s = g_cand.entries[slot];
    if (s.pc == 0) {
        s.pc = c.addr;
        s.first = -1;
    }
    i32 prev = -1, cur = s.first;
    // The strict comparison puts a newcomer ahead of its equals: kind 1 entering a chain of kinds
    // 2, 1, 1 stops at the first 1 and is linked right after the 2.
    while (cur >= 0 && g_cand.table[cur].kind > c.kind) {
        prev = cur;
        cur = g_cand.table[cur].next_same_pc;
    }
    c.next_same_pc = cur;
    if (prev < 0) s.first = index;
    else g_cand.table[prev].next_same_pc = index;
}

void add_to_page(u32 page, i32 index) {
    const i32 tail = g_cand.page_tail[page];
    // Looking at the tail is enough, because a candidate's ranges are all added before the next
    // candidate's. Two ranges at 0x1000 and 0x1800 both touch page 1 but leave one node there.
    if (tail >= 0 && g_cand.pool[tail].candidate == index) return;   // once per page
    if (g_cand.pool_used == NATIVE_PAGE_POOL) {
        g_cand.pool_overflow = true;
        return;
    }
    const i32 node = (i32)g_cand.pool_used++;
    g_cand.pool[node] = {index, -1};
    if (tail >= 0) g_cand.pool[tail].next = node;
    else g_cand.page_head[page] = node;
    g_cand.page_tail[page] = node;
}

void add_to_pages(i32 index) {
    const OverlayCandidate& c = g_cand.table[index];
    for (i32 i = 0; i < c.nranges; ++i) {
        const u32 start = c.range_start[i], length = c.range_length[i];
        // A zero length must be skipped: with start 0 the subtraction below would wrap, be clipped
        // to the window's end and list the candidate on all 2048 pages.
        if (start >= NATIVE_WINDOW || length == 0) continue;
        // The last byte is inclusive: 8 bytes at 0x1FFC end at 0x2003 and touch pages 1 and 2. The
        // 64-bit sum keeps a long range from wrapping before it is clipped.
        const u32 last = (u32)std::min<u64>((u64)start + length - 1, NATIVE_WINDOW - 1);
        for (u32 page = start >> NATIVE_PAGE_SHIFT; page <= last >> NATIVE_PAGE_SHIFT; ++page) add_to_page(page, index);
    }
}

void watch_pages(const OverlayCandidate& c) {
    for (i32 i = 0; i < c.nranges; ++i)
        if (c.range_start[i] < NATIVE_WINDOW) mem_watch_native_code_pages(c.range_start[i] & ram_mask, c.range_length[i]);
}

}  // namespace

void native_candidates_reset(void) {
    platform_zero_memory(&g_cand, sizeof g_cand);
    // Bytes of 0xFF make each i32 read -1, the mark of an empty list; 0 would be a real node
    // index.
    std::memset(g_cand.page_head, 0xFF, sizeof g_cand.page_head);
    std::memset(g_cand.page_tail, 0xFF, sizeof g_cand.page_tail);
    g_cand.write_gen = 1;
    g_cand.load_gen = 1;
    g_cand.registration_gen = 1;
}

void native_candidates_set_booted(bool booted) { g_cand.booted = booted; }
bool native_candidates_booted(void) { return g_cand.booted; }

u32 native_registration_generation(void) { return g_cand.registration_gen; }

i32 native_register_candidate(u32 entry, NativeFunctionFn function, const u32* range_starts,
                              const u32* range_lengths, i32 nranges, u32 crc, i32 dll, u8 kind) {
    if (g_cand.count >= NATIVE_CANDIDATE_CAP) return -1;
    const i32 index = g_cand.count++;
    OverlayCandidate& c = g_cand.table[index];
    c = OverlayCandidate{};
    c.addr = entry & PHYS_MASK;
    c.seg = entry & ~PHYS_MASK;
    c.function = function;
    // Clamped because the range arrays hold 16 entries. A candidate without ranges has CRC 0, but
    // the shape check refuses a count below 1, so it starts out stale.
    c.nranges = nranges < 0 ? 0 : nranges > NATIVE_CANDIDATE_RANGES ? NATIVE_CANDIDATE_RANGES : nranges;
    for (i32 i = 0; i < c.nranges; ++i) {
        c.range_start[i] = range_starts[i] & PHYS_MASK;
        c.range_length[i] = range_lengths[i];
    }
    c.crc = crc;
    c.dll = dll;
    c.kind = kind;
    c.next_same_pc = -1;
    watch_pages(c);
    c.val_gen = native_candidate_page_sum(c);
    u32 live = 0;
    const bool match = native_candidate_range_crc(c, &live) && live == crc &&
                       native_ranges_code_shape_ok(c.range_start, c.range_length, c.nranges);
    // A mismatch is no failure: the candidate is still linked and listed as stale, so that a later
    // check can make it valid once the expected code is in RAM.
    c.state = match ? CANDIDATE_VALID : CANDIDATE_STALE;
    link_chain(index);
    if ((c.addr & 3) == 0 && c.addr < NATIVE_WINDOW) native_entry_bitmap_mark(c.addr);
    add_to_pages(index);
    if (++g_cand.registration_gen == 0) g_cand.registration_gen = 1;
    if (match) g_cand.stats.registered++;
    return index;
}

i32 native_candidate_count(void) { return g_cand.count; }

OverlayCandidate* native_candidate(i32 index) {
    return index >= 0 && index < g_cand.count ? &g_cand.table[index] : nullptr;
}

i32 native_candidate_first(u32 physical_pc) {
    // Pc 0 marks an empty slot, so probing for it would find one that seems to match and answer
    // its zeroed first field, candidate 0.
    if (physical_pc == 0) return -1;
    const i32 slot = entry_slot(physical_pc);
    return slot >= 0 && g_cand.entries[slot].pc == physical_pc ? g_cand.entries[slot].first : -1;
}

bool native_candidates_is_entry(u32 address) {
    const u32 p = address & PHYS_MASK;
    if (!g_cand.booted || p >= NATIVE_WINDOW || (address & 3) != 0) return false;
    // Each u32 covers 32 words, or 128 bytes: address 0x10084 is bit 1 of element 0x201.
    return (g_cand.entry_bits[p >> 7] >> ((p >> 2) & 31)) & 1;
}

void native_entry_bitmap_clear(void) { std::memset(g_cand.entry_bits, 0, sizeof g_cand.entry_bits); }

void native_entry_bitmap_mark(u32 address) {
    const u32 p = address & PHYS_MASK;
    if (p < NATIVE_WINDOW && (p & 3) == 0) g_cand.entry_bits[p >> 7] |= 1u << ((p >> 2) & 31);
}

void native_entry_bitmap_mark_candidates(void) {
    for (i32 i = 0; i < g_cand.count; ++i) native_entry_bitmap_mark(g_cand.table[i].addr);
}

i32 native_page_list_head(u32 page) { return page < NATIVE_PAGES ? g_cand.page_head[page] : -1; }

const NativePageNode* native_page_node(i32 node) {
    return node >= 0 && (u32)node < g_cand.pool_used ? &g_cand.pool[node] : nullptr;
}

bool native_page_lists_overflowed(void) { return g_cand.pool_overflow; }

void native_candidates_get_stats(NativeCandidateStats* out) {
    if (out) *out = g_cand.stats;
}
