// The range manifest beside each overlay module (".ranges"): which guest
// functions the module holds, the guest code ranges each was compiled from
// and the CRC-32 those bytes had. A text of ASCII lines:
//   S <segment>          once, before any F: 0, 80000000 or A0000000 (default KSEG0)
//   F <entry> <crc>      a function; the entry's segment is the one in force
//   R <start> <length>   one more code range of the latest function (at most 16)
//   P <pair id>          at most once: the 64-bit id shared with the module
//   # corvane overlay provenance hosted-v1 | orphan-v1
// Numbers are hexadecimal without a prefix. A manifest that breaks any rule
// is refused whole, never repaired.
#pragma once
#include "platform/types.h"

constexpr i32 NATIVE_MAX_RANGES = 16;

// One function of a manifest (144 bytes).
struct OverlayManifestFunction {
    u32 entry;          // guest entry address as written
    u32 crc;            // CRC-32 of its ranges' bytes, in range order
    u32 valid;          // 1 for every parsed function
    u32 range_start[NATIVE_MAX_RANGES];
    u32 range_length[NATIVE_MAX_RANGES];
    i32 range_count;
};
static_assert(sizeof(OverlayManifestFunction) == 144);

// Provenance kinds: no header 0, "hosted-v1" 1, "orphan-v1" 2, anything
// else or a second header -1.
constexpr i32 NATIVE_PROVENANCE_NONE = 0;
constexpr i32 NATIVE_PROVENANCE_HOSTED = 1;
constexpr i32 NATIVE_PROVENANCE_ORPHAN = 2;
constexpr i32 NATIVE_PROVENANCE_OTHER = -1;

// Reads a whole manifest: its functions in file order (free them with
// native_manifest_free), or null when the file cannot be read or is
// refused. Every output is first set to 0 (the segment to KSEG0); count,
// segment and provenance receive the parsed values only on success, the
// pair outputs as soon as the P line is read. The pointers for the pair
// and the provenance may be null.
OverlayManifestFunction* native_read_provenance(const char* path, i32* count, u64* pair_id, bool* has_pair,
                                                i32* provenance, u32* segment);
void native_manifest_free(OverlayManifestFunction* functions);

// Whether a function may become a candidate: 1 to 16 word-aligned KSEG0
// ranges in the first 8 MiB, whole words, not overlapping, an entry of a
// known segment that is a word inside one of them.
bool native_manifest_function_valid(const OverlayManifestFunction* function);
