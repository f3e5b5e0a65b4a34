// Memory-card images: loading a card file and using its sectors.
#include "fuzz/fuzz_support.h"
#include "input/cards/memcard.h"

int fuzz_memcard(const uint8_t* data, size_t size) {
    MemcardSettings settings;
    settings.path[0] = fuzz_write_file("card1.mcd", data, size);
    settings.enabled[1] = false;
    load_memory_cards(fuzz_temp_dir().c_str(), &settings);
    if (card_is_present(0)) {
        u8 sector[MEMCARD_SECTOR_SIZE];
        // The loop runs two sectors past the last one, so out-of-range reads are tried as well.
        for (u32 n = 0; n < MEMCARD_SECTORS + 2; ++n) card_read_sector(0, n, sector);
        // Writing sector 1 before the flush takes the card through its write path too.
        card_write_sector(0, 1, sector);
        card_flush_all();
    }
    return 0;
}
