// Least form until the precise slices keep statistics: all zero.
#include "core/cpu/slice_stats.h"

void cpu_get_precise_slice_stats(PreciseSliceStats* out) {
    if (out) *out = PreciseSliceStats{};
}
