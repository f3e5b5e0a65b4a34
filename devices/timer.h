// Root counters: the register operations the bus routes to them
// (0x1F801100-0x1F80112F).
#pragma once
#include "platform/types.h"

u32 timer_register_read(u32 address);
void timer_register_write(u32 address, u32 value);
