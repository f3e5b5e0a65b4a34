// CD-ROM drive as the guest machine core sees it. Time is guest CPU cycles.
#pragma once
#include "platform/types.h"

u32  cdrom_read_register(u32 address);            // 0x1F801800-0x1F801803, low byte used
void cdrom_write_register(u32 address, u32 value);
void cdrom_advance(u32 cycles);                   // event clock step 2
u32  cdrom_cycles_to_next_event(u32 irq_mask);    // 0xFFFFFFFF: none (or line 2 masked)
void cdrom_commit_speed_divisor(void);
u32  cdrom_dma_sector_words(void);
bool cdrom_dma_data_ready(void);
u32  cdrom_dma_read_word(void);

// Resets the drive and mounts the image at `path` (no disc for null).
void cdrom_mount_disc(const char* path);
// True when a disc is mounted and the lid is closed.
bool cdrom_has_disc(void);
// The drive's 4-character region word: "SCEE", "SCEI" or "SCEA".
void cdrom_set_region(const char* region);
