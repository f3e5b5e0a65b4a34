// An overlay module's range manifest (".ranges"), read as the module cache
// reads it. A manifest it accepts must keep the reader's promises: at least
// one function, every function with 1 to 16 ranges inside the first 8 MiB
// and its entry inside one of them, no entry twice, every entry in the
// manifest's segment, and a last function that passes the validity rule.
#include <set>

#include "fuzz/fuzz_support.h"
#include "native_tier/cache/overlay_manifest.h"

namespace {
void check_function(const OverlayManifestFunction& f, u32 segment) {
    if (f.valid != 1 || f.range_count < 1 || f.range_count > NATIVE_MAX_RANGES) fuzz_fail("bad range count");
    if ((f.entry & 0xE0000000u) != segment) fuzz_fail("an entry outside the manifest's segment");
    const u32 entry = f.entry & 0x1FFFFFFFu;
    bool covered = false;
    for (i32 i = 0; i < f.range_count; ++i) {
        const u32 p = f.range_start[i] & 0x1FFFFFFFu;
        if (f.range_length[i] == 0 || p >= 0x800000u || f.range_length[i] > 0x800000u - p)
            fuzz_fail("a range outside the first 8 MiB");
        covered = covered || (entry >= p && entry - p < f.range_length[i]);
    }
    if (!covered) fuzz_fail("an entry outside its ranges");
}
}  // namespace

int fuzz_ranges(const uint8_t* data, size_t size) {
    const std::string path = fuzz_write_file("module.ranges", data, size);
    i32 count = -1, provenance = 9;
    u32 segment = 1;
    u64 pair = 0;
    bool has_pair = false;
    OverlayManifestFunction* fns = native_read_provenance(path.c_str(), &count, &pair, &has_pair, &provenance, &segment);
    if (!fns) {
        if (count != 0 || segment != 0x80000000u || provenance != 0) fuzz_fail("outputs of a refused manifest");
        return 0;
    }
    if (count < 1) fuzz_fail("an accepted manifest without functions");
    if (segment != 0 && segment != 0x80000000u && segment != 0xA0000000u) fuzz_fail("bad segment");
    if (provenance < -1 || provenance > 2) fuzz_fail("bad provenance kind");
    if (!has_pair && pair != 0) fuzz_fail("a pair id without a P line");
    std::set<u32> entries;
    for (i32 i = 0; i < count; ++i) {
        check_function(fns[i], segment);
        if (!entries.insert(fns[i].entry & 0x1FFFFFFFu).second) fuzz_fail("an entry twice");
    }
    if (!native_manifest_function_valid(&fns[count - 1])) fuzz_fail("the last function is not valid");
    native_manifest_free(fns);
    return 0;
}
