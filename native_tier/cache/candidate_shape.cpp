// The code-shape check: native code compiled from these words behaves like
// the guest only when none of them is a form the translator does not carry
// over (branch-likely, coprocessor condition branches, unknown REGIMM) and
// every delay slot is one of the candidate's own plain instructions.
#include <cstring>

#include "core/abi/cpu_context.h"
#include "core/bus/memory.h"
#include "native_tier/cache/candidate_internal.h"

namespace {

constexpr u32 PHYS_MASK = 0x1FFFFFFFu;

u32 word_at(u32 physical) {
    u32 w;
    std::memcpy(&w, mem_get_ram() + (physical & ram_mask), 4);
    return w;
}

bool branch_likely(u32 w) { return (w >> 26) >= 0x14 && (w >> 26) <= 0x17; }
bool cop_condition_branch(u32 w) { return (w >> 26) >= 0x10 && (w >> 26) <= 0x13 && ((w >> 21) & 31) == 8; }
bool known_regimm(u32 w) {
    const u32 rt = (w >> 16) & 31;
    return rt == 0 || rt == 1 || rt == 16 || rt == 17;
}
// JR, JALR, REGIMM, J, JAL, BEQ, BNE, BLEZ, BGTZ.
bool branch_or_jump(u32 w) {
    const u32 op = w >> 26;
    return (op == 0 && ((w & 63) == 8 || (w & 63) == 9)) || (op >= 1 && op <= 7);
}

bool slot_in_ranges(u32 slot, const u32* starts, const u32* lengths, i32 count, u32 ram_size) {
    for (i32 i = 0; i < count; ++i) {
        const u32 s = starts[i] & PHYS_MASK;
        if (slot >= s && (u64)slot + 4 <= (u64)s + lengths[i] && (slot & ram_mask) + 4 <= ram_size) return true;
    }
    return false;
}

bool range_ok(u32 start, u32 length, u32 ram_size) {
    const u32 p = start & PHYS_MASK;
    return (p & 3) == 0 && length >= 4 && (length & 3) == 0 && p <= 0x7FFFFFu && length <= ram_size - (p & ram_mask);
}

}  // namespace

bool native_ranges_code_shape_ok(const u32* starts, const u32* lengths, i32 count) {
    const u32 ram_size = mem_get_ram_size();
    if (count < 1 || count > NATIVE_CANDIDATE_RANGES || ram_size == 0) return false;
    for (i32 i = 0; i < count; ++i)
        if (!range_ok(starts[i], lengths[i], ram_size)) return false;
    for (i32 i = 0; i < count; ++i) {
        const u32 p = starts[i] & PHYS_MASK;
        for (u32 a = p; a < p + lengths[i]; a += 4) {
            const u32 w = word_at(a);
            if (branch_likely(w) || cop_condition_branch(w) || ((w >> 26) == 1 && !known_regimm(w))) return false;
            if (!branch_or_jump(w)) continue;
            const u32 slot = a + 4;
            if (slot > 0x7FFFFCu || !slot_in_ranges(slot, starts, lengths, count, ram_size)) return false;
            const u32 d = word_at(slot);
            if (branch_or_jump(d) || branch_likely(d) || cop_condition_branch(d)) return false;
        }
    }
    return true;
}
