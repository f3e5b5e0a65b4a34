// Least form until the root counters land.
#include "devices/timer.h"

u32 timer_register_read(u32 address) { return 0; }
void timer_register_write(u32 address, u32 value) {}
