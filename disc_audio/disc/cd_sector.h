// Building raw 2352-byte CD sectors: sync, BCD header, Mode 2 subheaders,
// EDC and the P/Q Reed-Solomon parity (ECC). Used by the image writer tool
// and by tests that need valid raw sectors.
#pragma once
#include <cstddef>
#include "platform/types.h"

// EDC: CRC with the reversed polynomial 0xD8018001, register from 0, no
// inversion; stored little-endian right after the range it covers.
u32 cd_edc(const u8* data, size_t size);
// Sync pattern and header (BCD minute, second, frame of lba + 150, mode).
void cd_sector_write_header(u8* sector, u32 lba, u8 mode);
// Fills bytes 2076..2351 with P and Q parity over bytes 12..2075. Mode 2
// Form 1 computes it with the four header bytes taken as zero.
void cd_sector_write_ecc(u8* sector, bool zero_header);

void cd_sector_build_mode1(u8* sector, u32 lba, const u8* user2048);
void cd_sector_build_mode2_form1(u8* sector, u32 lba, const u8 subheader[4], const u8* user2048);
void cd_sector_build_mode2_form2(u8* sector, u32 lba, const u8 subheader[4], const u8* user2324);
