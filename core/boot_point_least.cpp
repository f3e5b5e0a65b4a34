// Least form until the function-entry hook lands: only the flag.
#include "core/boot_point.h"

namespace {
bool s_reached = false;
}

bool cpu_boot_point_reached(void) { return s_reached; }
void cpu_set_boot_point_reached(bool reached) { s_reached = reached; }
