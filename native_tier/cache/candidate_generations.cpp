// The negative lookup cache and the generations that invalidate it in
// bulk, the state-load invalidation, the native call stack and the
// blacklisting of candidates whose code is overwritten while they run.
#include <cstring>

#include "core/bus/code_validity.h"
#include "native_tier/cache/candidate_internal.h"

namespace {

// A wrapped generation would let an old entry match again: empty the cache
// and restart at 1.
void advance(u32* generation) {
    if (++*generation == 0) {
        std::memset(g_cand.negative, 0, sizeof g_cand.negative);
        *generation = 1;
    }
}

// The cache is direct-mapped by word number, so pcs 64 KiB apart share a slot: 0x10000 and 0x20000
// both use slot 0, and the later note replaces the earlier one. The hit test therefore compares
// the full pc.
NativeNegativeEntry& negative_slot(u32 pc) { return g_cand.negative[(pc >> 2) & (NATIVE_NEGATIVE_ENTRIES - 1)]; }

bool overlaps(const OverlayCandidate& c, u32 start, u32 length) {
    // Both spans are half-open, and the sums are 64-bit so that an end past 0xFFFFFFFF does not
    // wrap. For a range of 0x10 bytes at 0x1000, a store at 0x100F overlaps and one at 0x1010 does
    // not.
    for (i32 i = 0; i < c.nranges; ++i)
        if ((u64)start < (u64)c.range_start[i] + c.range_length[i] && (u64)c.range_start[i] < (u64)start + length)
            return true;
    return false;
}

}  // namespace

bool native_negative_cache_hit(u32 pc) {
    const NativeNegativeEntry& e = negative_slot(pc);
    // After a reset the generations run from 1 and skip 0, so a zeroed entry matches nothing, not
    // even pc 0.
    return e.pc == pc && e.code_epoch == mem_code_map_generation() && e.write_gen == g_cand.write_gen &&
           e.load_gen == g_cand.load_gen;
}

void native_negative_cache_note(u32 pc) {
    negative_slot(pc) = {pc, mem_code_map_generation(), g_cand.write_gen, g_cand.load_gen};
}

void native_candidates_bump_write_generation(void) { advance(&g_cand.write_gen); }
void native_candidates_bump_load_generation(void) { advance(&g_cand.load_gen); }
u32 native_write_generation(void) { return g_cand.write_gen; }
u32 native_load_generation(void) { return g_cand.load_gen; }

void native_candidates_invalidate_all(void) {
    for (i32 i = 0; i < g_cand.count; ++i) g_cand.table[i].val_gen ^= (i32)0x80000000u;
}

i32 native_candidates_blacklist_self_modified(u32 address, u32 length) {
    const u32 start = address & 0x1FFFFFFFu;
    // Outer levels count too, since a caller would return into its overwritten code. A recursive
    // candidate fills several levels but is blacklisted at the first, so registered drops only
    // once.
    for (i32 level = 0; level < g_cand.call_depth; ++level) {
        OverlayCandidate& c = g_cand.table[g_cand.call_stack[level]];
        if (c.state == CANDIDATE_BLACKLISTED || !overlaps(c, start, length)) continue;
        if (c.state == CANDIDATE_VALID && g_cand.stats.registered > 0) g_cand.stats.registered--;
        c.state = CANDIDATE_BLACKLISTED;
    }
    return g_cand.call_depth;
}

void native_call_stack_push(i32 candidate) {
    if (g_cand.call_depth < NATIVE_CALL_STACK_CAP) g_cand.call_stack[g_cand.call_depth++] = candidate;
    else g_cand.calls_unpushed++;
}

void native_call_stack_pop(void) {
    // Calls that were not pushed are the innermost and return first: after 66 nested calls, two
    // pops lower this counter and the third removes level 63.
    if (g_cand.calls_unpushed > 0) g_cand.calls_unpushed--;
    else if (g_cand.call_depth > 0) g_cand.call_depth--;
}

i32 native_call_stack_depth(void) { return g_cand.call_depth; }

i32 native_call_stack_at(i32 level) {
    return level >= 0 && level < g_cand.call_depth ? g_cand.call_stack[level] : -1;
}
