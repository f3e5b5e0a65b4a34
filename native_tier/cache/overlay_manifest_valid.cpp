// The rules a manifest function must meet before it is trusted: the
// reader's own per-function checks and the validity rule.
#include "native_tier/cache/overlay_cache_layout.h"
#include "native_tier/cache/overlay_manifest.h"
#include "native_tier/cache/overlay_manifest_internal.h"

#include <algorithm>
#include <vector>

namespace {
constexpr u32 RAM_WINDOW = 0x800000u;   // the first 8 MiB of physical addresses

bool known_segment(u32 address) {
    const u32 seg = address & NATIVE_SEG_MASK;
    return seg == NATIVE_SEG_KUSEG || seg == NATIVE_SEG_KSEG0 || seg == NATIVE_SEG_KSEG1;
}
}  // namespace

// Each range is compared with those before it, which covers every pair by the time the loop ends.
bool native_manifest_function_valid(const OverlayManifestFunction* f) {
    if (!f || f->valid != 1 || f->range_count < 1 || f->range_count > NATIVE_MAX_RANGES) return false;
    const u32 entry = f->entry & NATIVE_PHYS_MASK;
    if (!known_segment(f->entry) || entry >= RAM_WINDOW || (entry & 3) != 0) return false;
    bool entry_inside = false;
    for (i32 i = 0; i < f->range_count; ++i) {
        const u32 start = f->range_start[i], length = f->range_length[i];
        if (start < 0x80000000u || start > 0x807FFFFFu || (start & 3) != 0) return false;
        if (length < 4 || (length & 3) != 0) return false;
        const u32 p = start & NATIVE_PHYS_MASK;
        // The sum is taken in 64 bits because a huge length would wrap in 32 and pass. With p =
        // 0x7FFFFC, length 4 ends exactly at 0x800000 and passes, while 8 is refused.
        if ((u64)p + length > RAM_WINDOW) return false;
        for (i32 j = 0; j < i; ++j) {
            const u32 q = f->range_start[j] & NATIVE_PHYS_MASK;
            // Ranges are half-open: 0x1000 with length 0x100 may touch one starting at 0x1100. The
            // sums cannot wrap, since both ranges have passed the bounds check.
            if (p < q + f->range_length[j] && q < p + length) return false;
        }
        if (entry >= p && entry <= p + length - 4) entry_inside = true;
    }
    return entry_inside;
}

// Entries are compared as physical addresses, so one address written under two segments counts as
// a duplicate. A count of zero passes.
bool native_manifest_functions_sound(const OverlayManifestFunction* functions, i32 count) {
    std::vector<u32> entries;
    entries.reserve((size_t)count);
    for (i32 n = 0; n < count; ++n) {
        const OverlayManifestFunction& f = functions[n];
        if (f.range_count < 1) return false;
        const u32 entry = f.entry & NATIVE_PHYS_MASK;
        bool covered = false;
        for (i32 i = 0; i < f.range_count; ++i) {
            const u32 p = f.range_start[i] & NATIVE_PHYS_MASK;
            // Testing p first keeps RAM_WINDOW - p from wrapping below zero.
            if (p >= RAM_WINDOW || f.range_length[i] > RAM_WINDOW - p) return false;
            if (entry >= p && entry < p + f.range_length[i]) covered = true;
        }
        if (!covered) return false;
        entries.push_back(entry);
    }
    // Sorting puts equal entries side by side, where a single pass finds them.
    std::sort(entries.begin(), entries.end());
    return std::adjacent_find(entries.begin(), entries.end()) == entries.end();
}
