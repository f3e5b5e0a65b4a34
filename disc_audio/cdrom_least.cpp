// Stand-in for the CD-ROM drive until the disc subsystem exists: an empty
// drive with no command in progress, so it never has an event.
#include "disc_audio/cdrom.h"

#include "disc_audio/disc_image.h"

u32 cdrom_read_register(u32) { return 0; }
void cdrom_write_register(u32, u32) {}
void cdrom_advance(u32) {}
u32 cdrom_cycles_to_next_event(u32) { return 0xFFFFFFFFu; }
void cdrom_commit_speed_divisor(void) {}
u32 cdrom_dma_sector_words(void) { return 2048 / 4; }
bool cdrom_dma_data_ready(void) { return false; }
u32 cdrom_dma_read_word(void) { return 0; }

// Mounting: the drive holds a disc when its image opens.
static bool s_has_disc = false;
static char s_region[5] = "SCEA";

void cdrom_mount_disc(const char* path) {
    s_has_disc = false;
    if (!path) return;
    DiscImage image;
    disc_image_init(&image);
    s_has_disc = disc_image_open(&image, path);
    disc_image_destroy(&image);
}

bool cdrom_has_disc(void) { return s_has_disc; }

void cdrom_set_region(const char* region) {
    for (int i = 0; i < 4; ++i) s_region[i] = region && region[i] ? region[i] : ' ';
}
