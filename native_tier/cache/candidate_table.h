// The candidate table: every guest function that a loaded overlay module
// runs natively, with the guest code ranges it was compiled from and their
// CRC-32 at compile time. A candidate is never trusted by address alone:
// before each use the validity check compares its live guest bytes with the
// compiled ones, cheaply (a page-store sum) while nothing was stored into
// its pages since the last check, by CRC otherwise. A candidate whose code
// is overwritten while it runs is blacklisted until the process ends.
// Append-only, at most 32,768 records. Emulation thread only, no locks.
#pragma once
#include "core/abi/native_abi.h"
#include "platform/types.h"

constexpr i32 NATIVE_CANDIDATE_CAP = 0x8000;
constexpr i32 NATIVE_CANDIDATE_RANGES = 16;

enum : i32 { CANDIDATE_VALID = 0, CANDIDATE_STALE = 1, CANDIDATE_BLACKLISTED = 2 };

struct OverlayCandidate {
    u32 addr;                 // physical entry (guest address AND 0x1FFFFFFF)
    u32 seg;                  // the entry's top three bits as the manifest names it
    NativeFunctionFn function;
    u32 range_start[NATIVE_CANDIDATE_RANGES];   // physical
    u32 range_length[NATIVE_CANDIDATE_RANGES];  // bytes
    i32 nranges;
    u32 crc;                  // CRC-32 of all ranges in order, at compile time
    i32 val_gen;              // page-store sum over the ranges at the last check
    i32 state;                // CANDIDATE_*
    i32 dll;                  // the module's index in the loader's owner table
    u8 kind;                  // compiler rank: gcc 2, tcc 1, other 0
    i32 next_same_pc;         // next candidate of the same addr, -1 at the end
    u32 diff_passes;          // clean shadow comparisons, up to 32
    u32 device_touch;         // nonzero: a shadow run diverged; never run natively
};

// Empties the table, its indexes, the negative cache and the counters, and
// sets every generation to 1 (the tier boot; tests). The tier is then not
// booted until native_candidates_set_booted(true).
void native_candidates_reset(void);
void native_candidates_set_booted(bool booted);
bool native_candidates_booted(void);

// Appends a candidate for a module function (entry as the manifest writes
// it, at most 16 ranges): watches its pages, takes its page-store sum,
// sets it valid when its live bytes and code shape match, links it into
// its entry chain, entry bit and page lists. The new index, or -1 when the
// table is full.
i32 native_register_candidate(u32 entry, NativeFunctionFn function, const u32* range_starts,
                              const u32* range_lengths, i32 nranges, u32 crc, i32 dll, u8 kind);
i32 native_candidate_count(void);
OverlayCandidate* native_candidate(i32 index);   // null outside the table

// The first candidate of an entry chain (physical pc; highest kind first,
// newest first among equals), or -1.
i32 native_candidate_first(u32 physical_pc);

// The validity check: true when the candidate may run now. A blacklisted
// candidate, or a stale one whose pages saw no store, is skipped without
// work; otherwise a store (or a state load) since the last check makes it
// compare the CRC of its live bytes and its code shape, and its state
// follows the answer.
bool native_candidate_check(i32 index);
// The check of a covering candidate before an interior entry: usable when
// valid and unstored-into, else after a CRC and shape match (a stale one
// becomes valid again); a mismatch changes nothing of its standing.
bool native_candidate_check_interior(i32 index);

// The check's two measures for ranges that are not a candidate's (the
// module cache's inventory records; physical starts, at most 16): the
// page-store sum over the ranges inside guest RAM, and the CRC-32 of their
// live bytes (false and 0 when a range is empty or outside RAM). The CRC
// that a check computed last is what the status reports; noting one sets it.
i32 native_ranges_page_sum(const u32* range_starts, const u32* range_lengths, i32 count);
bool native_ranges_crc(const u32* range_starts, const u32* range_lengths, i32 count, u32* crc);
void native_note_last_range_crc(u32 crc);

// True when every range is whole words inside guest RAM (below 8 MiB), no
// word is a branch-likely form, a coprocessor condition branch or an
// unknown REGIMM, and every branch or jump has its delay slot inside the
// ranges and not itself a branch or jump.
bool native_ranges_code_shape_ok(const u32* range_starts, const u32* range_lengths, i32 count);

// The entry bitmap: one bit per word of the first 8 MiB. False while the
// tier is not booted, above 0x7FFFFF or for an address not word-aligned.
bool native_candidates_is_entry(u32 address);
void native_entry_bitmap_clear(void);
void native_entry_bitmap_mark(u32 address);      // word-aligned, below 8 MiB
void native_entry_bitmap_mark_candidates(void);  // every registered candidate's entry

// Page lists: per 4 KiB page of the first 8 MiB, the candidates whose
// ranges touch it, in registration order. Once the node pool ran out the
// lists are incomplete and overflowed() says so.
struct NativePageNode {
    i32 candidate;
    i32 next;   // -1 at the end
};
i32 native_page_list_head(u32 page);   // -1: none
const NativePageNode* native_page_node(i32 node);
bool native_page_lists_overflowed(void);

// Negative lookup cache: a pc noted here has no native function until the
// code epoch, the write generation or the load generation moves.
bool native_negative_cache_hit(u32 pc);
void native_negative_cache_note(u32 pc);

// Generations. A store into a watched page advances the write generation;
// a module load that registered candidates the load generation; a wrap to
// 0 clears the negative cache and restarts at 1.
void native_candidates_bump_write_generation(void);
void native_candidates_bump_load_generation(void);
u32 native_write_generation(void);
u32 native_load_generation(void);
// Advanced by every registration (from 0xFFFFFFFF to 1, never 0): what
// the covering lookup's cache is keyed on.
u32 native_registration_generation(void);
// After a save-state load: every candidate's next check compares its CRC.
void native_candidates_invalidate_all(void);
// A store into [address, address + length) while native calls run:
// blacklists every running candidate whose ranges it overlaps. Answers the
// call-stack depth.
i32 native_candidates_blacklist_self_modified(u32 address, u32 length);

// The native call stack: candidates of the native calls in progress,
// innermost last, at most 64 deep. Calls nested deeper are counted, not
// pushed, and their returns pop nothing.
constexpr i32 NATIVE_CALL_STACK_CAP = 64;
void native_call_stack_push(i32 candidate);
void native_call_stack_pop(void);
i32 native_call_stack_depth(void);
i32 native_call_stack_at(i32 level);   // 0 is the outermost

struct NativeCandidateStats {
    i32 registered;          // candidates in state 0
    u64 revalidations;       // stale -> valid
    u64 invalidations;       // valid -> stale
    u64 stale_blocked;       // checks that found a candidate stale
    u64 crc_checks;          // CRCs computed by the check
    u32 last_range_crc;      // the last CRC the check computed
};
void native_candidates_get_stats(NativeCandidateStats* out);
