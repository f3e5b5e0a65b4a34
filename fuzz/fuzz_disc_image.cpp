// Bare disc images (raw or cooked) and ISO9660: the volume descriptor, the
// root and every folder in it, file lookups and reads.
#include <vector>

#include "disc_audio/disc/disc_image.h"
#include "fuzz/fuzz_support.h"

int fuzz_disc_image(const uint8_t* data, size_t size) {
    const std::string path = fuzz_write_file("img.bin", data, size);
    DiscImage image;
    if (disc_image_open(&image, path)) {
        for (const IsoDirEntry& e : disc_image_list_directory(&image, "")) {
            if (e.is_directory) (void)disc_image_list_directory(&image, e.name);
        }
        std::vector<u8> buffer(64 * 1024);
        (void)disc_image_read_file(&image, "SYSTEM.CNF", buffer.data(), buffer.size());
        (void)disc_image_read_file(&image, "DIR/FILE.EXE", buffer.data(), buffer.size());
        (void)disc_image_file_size(&image, "PSX.EXE");
        u8 sector[2352];
        disc_image_read_raw_sector(&image, 16, sector);
    }
    disc_image_destroy(&image);
    return 0;
}
