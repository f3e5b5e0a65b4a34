// Stand-in for the CD-ROM drive until the disc subsystem exists: an empty
// drive with no command in progress, so it never has an event.
#include "disc_audio/cdrom.h"

u32 cdrom_read_register(u32) { return 0; }
void cdrom_write_register(u32, u32) {}
void cdrom_advance(u32) {}
u32 cdrom_cycles_to_next_event(u32) { return 0xFFFFFFFFu; }
void cdrom_commit_speed_divisor(void) {}
u32 cdrom_dma_sector_words(void) { return 2048 / 4; }
bool cdrom_dma_data_ready(void) { return false; }
u32 cdrom_dma_read_word(void) { return 0; }
