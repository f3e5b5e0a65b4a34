// Least form until the function-entry hook lands: the hook does nothing,
// the point is only a flag and no host frame is counted.
#include "core/dispatch/boot_point.h"

namespace {
bool s_reached = false;
}

void cpu_function_entry_hook(CpuContext*, u32) {}
void cpu_check_boot_point(CpuContext*, u32) {}
void cpu_set_boot_point(u32) { s_reached = false; }
bool cpu_boot_point_reached(void) { return s_reached; }
void cpu_set_boot_point_reached(bool reached) { s_reached = reached; }
u32 clock_get_frame_count(void) { return 0; }
