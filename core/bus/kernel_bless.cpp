// Kernel window check: a translated BIOS kernel function may run only while
// its bytes in RAM still equal the ROM image it was copied from, outside
// the ranges the BIOS patches itself. Verdicts are cached per function
// until a store or a load drops them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/abi/bios_backend.h"
#include "core/bus/code_validity.h"
#include "core/abi/cpu_context.h"
#include "core/bus/mem_internal.h"
#include "platform/switches.h"

namespace {
// Decides whether a translated kernel function may run by comparing its RAM bytes with the ROM on
// the first question and remembering the verdict. The window, function ranges and patch ranges
// come from the active BIOS backend and are read at the first check after a reset, so a new
// backend's tables count only once mem_kbless_reset has run. Stores into a function and bulk loads
// over the window put verdicts back to unknown, which makes the next check compare again. All of
// this lives in s_kb.
constexpr u32 k_max_ranges = 4096;
enum : u8 { VERDICT_UNKNOWN = 0, VERDICT_VERIFIED = 1, VERDICT_REFUSED = 2 };

struct KernelBless {
    int enabled = -1;   // -1 not read since the BIOS load, 0 off, 1 on
    u32 ram_lo, ram_hi, rom_off;
    const BiosFunctionRange* ranges;
    u32 range_count;
    const BiosPatchRange* patches;
    u32 patch_count;
    // Parallel to ranges: verdicts[i] belongs to ranges[i]. That is why read_setup keeps the check
    // off for a backend with more than k_max_ranges functions.
    u8 verdicts[k_max_ranges];
    u64 hits, comparisons, refusals, dropped, patch_skips;
};
KernelBless s_kb;

void read_setup(void) {
    // Every early return below leaves the check off, and it is not tried again until
    // mem_kbless_reset puts back -1.
    s_kb.enabled = 0;
    const BiosBackend* be = backend_active();
    if (!be || !be->info || !runtime_switches.kernel_bless || be->function_range_count > k_max_ranges) return;
    s_kb.ram_lo = be->info->kernel_start;
    s_kb.ram_hi = be->info->kernel_end;
    s_kb.rom_off = be->info->kernel_rom_offset;
    s_kb.ranges = be->function_ranges;
    s_kb.range_count = be->function_ranges ? (u32)be->function_range_count : 0;
    const bool patches_off = !runtime_switches.kernel_patch_ranges;
    s_kb.patches = patches_off ? nullptr : be->patch_ranges;
    s_kb.patch_count = (patches_off || !be->patch_ranges) ? 0 : (u32)be->patch_range_count;
    if (s_kb.ram_hi <= s_kb.ram_lo) return;   // an empty window: the check stays off
    if (s_kb.ram_hi > mem_get_ram_size()) return;   // not RAM this bus holds: nothing to compare
    u64 window = s_kb.ram_hi - s_kb.ram_lo;
    // Added in 64 bits, so a large ROM offset cannot wrap and pass. Once this holds, same_as_rom
    // may index the ROM for any address inside the window.
    if ((u64)s_kb.rom_off + window > MEM_BIOS_SIZE) {
        std::fprintf(stderr, "FATAL: psx_bios_image kbless window [0x%X,+0x%X) exceeds the %u-byte ROM\n",
                     s_kb.rom_off, (u32)window, (unsigned)MEM_BIOS_SIZE);
        std::exit(1);
    }
    s_kb.enabled = 1;
}

bool on(void) { return s_kb.enabled == 1; }

// Entry addresses are sorted: binary search.
int find_range(u32 entry) {
    u32 lo = 0, hi = s_kb.range_count;
    while (lo < hi) {
        u32 mid = lo + (hi - lo) / 2;
        u32 e = s_kb.ranges[mid].entry;
        if (e == entry) return (int)mid;
        if (e < entry) lo = mid + 1;
        else hi = mid;
    }
    return -1;
}

// RAM address x pairs with ROM offset rom_off + (x - ram_lo). With ram_lo 0x500 and rom_off
// 0x10000, RAM 0x600 is compared with ROM 0x10100. The caller must keep both ends inside the
// window; an empty span counts as equal.
bool same_as_rom(u32 from, u32 to) {
    if (from >= to) return true;
    return std::memcmp(ram + from, mem_get_bios_rom() + s_kb.rom_off + (from - s_kb.ram_lo), to - from) == 0;
}

bool compare_function(const BiosFunctionRange& fn) {
    // A range outside the window cannot be compared with the ROM: refuse it.
    if (fn.start < s_kb.ram_lo || fn.end > s_kb.ram_hi || fn.start > fn.end) return false;
    // The cursor is the first byte not yet compared or skipped. A function at 0x100-0x200 with a
    // patch at 0x140-0x150 compares 0x100-0x140, jumps to 0x150, then compares 0x150-0x200. The
    // walk needs patch ranges in ascending order, because it stops at the first one starting past
    // the function.
    u32 cursor = fn.start;
    for (u32 i = 0; i < s_kb.patch_count; ++i) {
        const BiosPatchRange& pr = s_kb.patches[i];
        if (pr.end <= cursor) continue;
        if (pr.start >= fn.end) break;
        if (pr.start > cursor && !same_as_rom(cursor, pr.start)) return false;
        s_kb.patch_skips++;
        // Cut at the function's end, so a patch running past it leaves an empty last span.
        cursor = pr.end < fn.end ? pr.end : fn.end;
    }
    return same_as_rom(cursor, fn.end);
}

void drop_range(u32 i) {
    if (s_kb.verdicts[i] != VERDICT_UNKNOWN) {
        s_kb.verdicts[i] = VERDICT_UNKNOWN;
        s_kb.dropped++;
    }
}
}  // namespace

bool mem_kernel_bless_check(u32 entry) {
    if (s_kb.enabled < 0) read_setup();
    // The address must be the exact entry of a listed function; one in the middle of a function is
    // not found below and is refused.
    if (!on() || entry < s_kb.ram_lo || entry >= s_kb.ram_hi) return false;
    int i = find_range(entry);
    if (i < 0) return false;
    u8& verdict = s_kb.verdicts[i];
    // A refusal is kept like a success, so a changed function costs one comparison until a store
    // or load drops its verdict.
    if (verdict == VERDICT_REFUSED) return false;
    if (verdict == VERDICT_UNKNOWN) {
        s_kb.comparisons++;
        if (!compare_function(s_kb.ranges[i])) {
            verdict = VERDICT_REFUSED;
            s_kb.refusals++;
            return false;
        }
        verdict = VERDICT_VERIFIED;
    }
    // Counts every granted check, including the one that has just done the comparison.
    s_kb.hits++;
    return true;
}

bool mem_is_patch_range_end(u32 address) {
    // Does not trigger the setup: until a first check has read the tables, no address counts as a
    // patch end.
    if (s_kb.enabled < 0) return false;
    for (u32 i = 0; i < s_kb.patch_count; ++i)
        if (s_kb.patches[i].end == address) return true;
    return false;
}

void mem_bless_invalidate_range(u32 offset, u32 length) { mem_kbless_drop_if_overlaps(offset, length); }

void mem_get_bless_stats(MemBlessStats* out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    out->function_ranges = s_kb.range_count;
    for (u32 i = 0; i < s_kb.range_count && i < k_max_ranges; ++i) {
        out->verified += s_kb.verdicts[i] == VERDICT_VERIFIED;
        out->refused += s_kb.verdicts[i] == VERDICT_REFUSED;
    }
    out->hits = s_kb.hits;
    out->comparisons = s_kb.comparisons;
    out->dropped = s_kb.dropped;
    out->patch_ranges = s_kb.patch_count;
    out->patch_skips = s_kb.patch_skips;
}

// Bus side.

void mem_kbless_note_store(u32 b) {
    if (!on() || b < s_kb.ram_lo || b >= s_kb.ram_hi || s_kb.range_count == 0) return;
    // Goes on after a match, so functions whose ranges overlap all lose their verdict.
    for (u32 i = 0; i < s_kb.range_count; ++i)
        if (s_kb.ranges[i].start <= b && b < s_kb.ranges[i].end) drop_range(i);
}

void mem_kbless_drop_if_overlaps(u32 offset, u32 length) {
    if (!on() || length == 0) return;
    // An end that wraps is taken as the top of the address space: offset 0xFFFFFF00 with length
    // 0x200 would otherwise end at 0x100 and miss the overlap test.
    u32 end = offset + length < offset ? 0xFFFFFFFFu : offset + length;
    // Any overlap drops all verdicts, not just those of the functions touched; the price is some
    // repeated comparisons.
    if (offset < s_kb.ram_hi && end > s_kb.ram_lo) mem_kbless_drop_all();
}

void mem_kbless_drop_all(void) {
    for (u32 i = 0; i < s_kb.range_count && i < k_max_ranges; ++i) drop_range(i);
}

void mem_kbless_reset(void) {
    // enabled starts at -1 through its initializer, which makes the next check read the backend
    // again; the other fields have none and are set by hand.
    KernelBless fresh;
    std::memset(fresh.verdicts, 0, sizeof fresh.verdicts);
    fresh.ram_lo = fresh.ram_hi = fresh.rom_off = 0;
    fresh.ranges = nullptr;
    fresh.range_count = 0;
    fresh.patches = nullptr;
    fresh.patch_count = 0;
    fresh.hits = fresh.comparisons = fresh.refusals = fresh.dropped = fresh.patch_skips = 0;
    s_kb = fresh;
}
