/* The disc side of the boot. The CD-ROM drive's driver, its file device
   and the boot from SYSTEM.CNF come with the disc boot; until then the
   drive's initialisation has nothing to start. */
#include "boot.h"

u32 cd_init(void) { return 0; }
