/* The CD-ROM drive's driver and the ISO9660 file system on its disc (ROM
   services). The driver talks to the drive by polling its flag register
   with the drive's interrupt line masked, so it works with interrupts on
   or off; each wait has a limit and reports failure instead of hanging.
   Sector data moves by DMA channel 3. */
#ifndef CDROM_H
#define CDROM_H

#include "bios_types.h"

#define CD_SECTOR 2048u

/* A:54/71 (_96_init): resets the drive and sets double speed; 1 when a
   disc is in. A:56/72 (_96_remove): the drive goes quiet. */
ROM_FN u32 cd_init(void);
ROM_FN u32 cd_remove(void);
/* Whether the last initialisation found a disc. */
ROM_FN u32 cd_disc_present(void);
/* Reads `count` sectors from `lba` on into dst (straight by DMA when dst is
   word-aligned); 1 on success, 0 on failure. */
ROM_FN u32 cd_read_sectors(u32 lba, u32 count, void* dst);
/* One sector through the driver's one-sector cache; null on failure. */
ROM_FN const u8* cd_read_cached(u32 lba);

/* A:A4 CdGetLbn(name): the first sector of a file, or -1. A:A5
   CdReadSector(count, lba, buffer): count, or -1. A:A6 CdGetStatus: the
   drive's status byte, or -1. */
ROM_FN s32 cd_get_lbn(const char* name);
ROM_FN s32 cd_read_sector_call(s32 count, s32 lba, void* dst);
ROM_FN s32 cd_get_status(void);

/* The file a path names on the disc ("\DIR\NAME.EXT;1": separators '\'
   or '/', the ";n" version ignored, letters compared without case); 1
   with its first sector and size when found. */
ROM_FN u32 iso_find(const char* path, u32* lba, u32* size);

#endif
