// The candidate table's state, shared by its files (and read by its tests).
#pragma once
#include "native_tier/cache/candidate_table.h"

constexpr u32 NATIVE_WINDOW = 0x800000u;             // first 8 MiB of physical addresses
constexpr u32 NATIVE_PAGE_SHIFT = 12;
constexpr u32 NATIVE_PAGES = NATIVE_WINDOW >> NATIVE_PAGE_SHIFT;   // 2048
constexpr u32 NATIVE_ENTRY_SLOTS = 0x10000;
constexpr u32 NATIVE_PAGE_POOL = 262144;
constexpr u32 NATIVE_NEGATIVE_ENTRIES = 16384;

struct NativeEntrySlot {
    u32 pc;      // physical; 0 = empty
    i32 first;   // first candidate of the chain
};
struct NativeNegativeEntry {
    u32 pc, code_epoch, write_gen, load_gen;
};

struct CandidateState {
    OverlayCandidate table[NATIVE_CANDIDATE_CAP];
    i32 count;
    bool booted;
    NativeEntrySlot entries[NATIVE_ENTRY_SLOTS];
    u32 entry_bits[NATIVE_WINDOW / 4 / 32];
    i32 page_head[NATIVE_PAGES], page_tail[NATIVE_PAGES];
    NativePageNode pool[NATIVE_PAGE_POOL];
    u32 pool_used;
    bool pool_overflow;
    NativeNegativeEntry negative[NATIVE_NEGATIVE_ENTRIES];
    u32 write_gen, load_gen;
    u32 registration_gen;   // advanced by every registration, never 0
    i32 call_stack[NATIVE_CALL_STACK_CAP];
    i32 call_depth;
    i32 calls_unpushed;   // nested past the cap: their returns pop nothing
    NativeCandidateStats stats;
};
extern CandidateState g_cand;

// The page-store sum over a candidate's ranges that lie inside guest RAM.
i32 native_candidate_page_sum(const OverlayCandidate& c);
// CRC-32 over the live bytes of all ranges in order; false (and *crc 0)
// when a range is empty or outside RAM. No ranges: true with CRC 0.
bool native_candidate_range_crc(const OverlayCandidate& c, u32* crc);
