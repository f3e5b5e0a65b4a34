// CD-ROM drive: the register operations the bus routes to it
// (0x1F801800-0x1F801803; the drive uses the low byte).
#pragma once
#include "platform/types.h"

u32 cdrom_read_register(u32 address);
void cdrom_write_register(u32 address, u32 value);
