// Memory cards: the two card images (one file per slot, held whole in
// memory) and the sector access the card protocol uses.
//
// A card image is 131,072 bytes with no header: 1,024 sectors (frames) of
// 128 bytes, sector n at byte n * 128; 16 blocks of 64 sectors, block 0
// the card's directory. A new card is formatted (format_memory_card) and
// created through a temporary file and a rename; a guest's sector write is
// written into the existing file in place (only those 128 bytes), so a
// failed or interrupted write never costs the rest of the card. A file that
// exists but cannot be used as a card is left alone and its slot stays
// empty. Emulation thread only.
#pragma once
#include <string>

#include "platform/types.h"

constexpr u32 MEMCARD_SIZE = 0x20000;
constexpr u32 MEMCARD_SECTOR_SIZE = 128;
constexpr u32 MEMCARD_SECTORS = 1024;

struct MemcardSettings {
    bool enabled[2] = {true, true};
    std::string path[2];   // empty: "<directory>/card<N>.mcd"
};

// Loads (or creates) both cards. Directory and settings may be null or
// empty; a slot without a path has no card. Problems are reported on
// standard error and leave that slot without a card.
void load_memory_cards(const char* directory, const MemcardSettings* settings);
void format_memory_card(u8* image);   // MEMCARD_SIZE bytes

bool card_is_present(u32 slot);
int  card_read_sector(u32 slot, u32 sector, u8* out);         // 0, or -1 with out untouched
int  card_write_sector(u32 slot, u32 sector, const u8* data); // 0 (sector kept for saving), or -1
// Writes the slot's unsaved sectors into its file. True when nothing is
// left unsaved; a failure is reported on standard error and the sectors
// stay for the next save.
bool card_save_slot(u32 slot);
bool card_flush_all(void);                 // slot 0, then slot 1
bool card_is_dirty(u32 slot);
const char* card_path(u32 slot);           // "" when the slot has none
void card_make_dirs(const char* directory);   // with missing parents; failures ignored
