// MDEC: the register operations the bus routes to it (0x1F801820, 0x1F801824).
#pragma once
#include "platform/types.h"

u32 mdec_status_read(u32 address);
void mdec_control_write(u32 address, u32 value);

// Start-up: decoder idle, tables cleared.
void mdec_reset(void);
