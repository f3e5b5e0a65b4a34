// Least form until the lockstep recorder lands: nothing is recorded and a
// read passes its value through.
#include "core/cpu/lockstep.h"

i32 lockstep_suspend = 0;

u32 cpu_lockstep_on_read(u32 address, u8 width, u32 value) { return value; }
void cpu_lockstep_on_write(u32 address, u8 width, u32 value) {}
void cpu_lockstep_mark_unusable(void) {}
