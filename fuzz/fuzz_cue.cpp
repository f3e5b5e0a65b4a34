// Cue sheets: the parser, the disc layout built from them over a small data
// file beside them ("d.bin", 20 raw sectors; a sheet may name it), the
// track lookups and the choice of what to mount.
#include <vector>

#include "disc_audio/disc/cue_sheet.h"
#include "disc_audio/disc/disc_image.h"
#include "disc_audio/disc/disc_mount.h"
#include "fuzz/fuzz_support.h"

int fuzz_cue(const uint8_t* data, size_t size) {
    static const bool data_file = [] {
        std::vector<uint8_t> bin(2352 * 20, 0);
        fuzz_write_file("d.bin", bin.data(), bin.size());
        return true;
    }();
    (void)data_file;
    const std::string path = fuzz_write_file("t.cue", data, size);
    CueSheet sheet = cue_parse(path);
    (void)cue_all_files_usable(sheet);
    (void)cue_first_data_file(sheet);
    DiscImage image;
    if (disc_image_open(&image, path)) {
        const u32 tracks = disc_image_track_count(&image);
        for (u32 n = 0; n <= 100; ++n) {
            (void)disc_image_track_start_lba(&image, n);
            (void)disc_image_track_pregap(&image, n);
        }
        u8 sector[2352];
        const u32 leadout = disc_image_leadout_lba(&image);
        for (u32 lba = 0; lba < leadout && lba < 64; ++lba) disc_image_read_raw_sector(&image, lba, sector);
        if (tracks && leadout) disc_image_read_user_sector(&image, leadout - 1, sector);
    }
    disc_image_destroy(&image);
    (void)cue_resolve_mount_path(path);
    return 0;
}
