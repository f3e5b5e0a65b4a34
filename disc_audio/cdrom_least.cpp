// Least form until the CD-ROM drive lands.
#include "disc_audio/cdrom.h"

u32 cdrom_read_register(u32 address) { return 0; }
void cdrom_write_register(u32 address, u32 value) {}
