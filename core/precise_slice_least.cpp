// Least form until the interpreter and exception delivery land: no slice
// can be run, so the block runs translated.
#include "core/precise_slice.h"

i32 cpu_precise_slice_run(CpuContext* ctx, u32 block_pc) { return 0; }
