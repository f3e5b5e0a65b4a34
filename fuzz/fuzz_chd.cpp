// CHD images: the header, hunk map and codecs, the track metadata, sector
// reads, ISO9660 through them, and their launch-time inspection.
#include <vector>

#include "disc_audio/disc/disc_image.h"
#include "disc_audio/disc/disc_inspect.h"
#include "fuzz/fuzz_support.h"

int fuzz_chd(const uint8_t* data, size_t size) {
    const std::string path = fuzz_write_file("c.chd", data, size);
    DiscImage image;
    if (disc_image_open(&image, path)) {
        u8 sector[2352];
        const u32 leadout = disc_image_leadout_lba(&image);
        for (u32 lba = 0; lba < leadout && lba < 64; ++lba) {
            disc_image_read_user_sector(&image, lba, sector);
            disc_image_read_raw_sector(&image, lba, sector);
        }
        (void)disc_image_list_directory(&image, "");
    }
    disc_image_destroy(&image);
    DiscInspection in;
    disc_inspect_image(&in, path, "SLUS-00001", 0, false, false, nullptr);
    return 0;
}
