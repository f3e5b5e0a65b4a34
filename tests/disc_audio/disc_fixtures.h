// Small disc images built in memory for the disc tests.
#pragma once
#include <string>
#include <vector>

#include "platform/types.h"

using Bytes = std::vector<u8>;

void write_bytes(const std::string& path, const Bytes& data);
void write_text(const std::string& path, const std::string& text);
// User data of a data sector, marked with `tag` so reads can be told apart.
Bytes fixture_user_data(u32 tag);
// A raw Mode 2 Form 1 sector for LBA `lba` carrying fixture_user_data(tag).
Bytes fixture_raw_sector(u32 lba, u32 tag);
// A raw audio sector filled with a pattern of `tag`.
Bytes fixture_audio_sector(u32 tag);
// `count` raw data sectors with tags first_tag.. (LBAs from first_lba).
Bytes fixture_raw_track(u32 first_lba, u32 count, u32 first_tag);
Bytes fixture_audio_track(u32 count, u32 first_tag);

// A cooked ISO9660 image (2048-byte sectors) with this tree:
//   SYSTEM.CNF (text `cnf`), DIR/ with FILE.EXE (3000 bytes) and SUB/C.
// The volume id is "MY DISC" padded with spaces.
struct IsoFixture {
    Bytes image;
    u32 root_lba, dir_lba, sub_lba, cnf_lba, exe_lba, c_lba;
};
IsoFixture fixture_iso(const std::string& cnf);
// Writes `iso` as raw Mode 2 Form 1 sectors.
Bytes fixture_cooked_to_raw(const Bytes& iso);
