// The CHD v5 hunk map: where each hunk's bytes are and how they are stored.
//
// Compressed images keep the map compressed: per hunk a compression type
// (Huffman coded, with runs), then lengths, offsets and CRC-16s in a bit
// stream, the whole checked by a CRC-16 of the decoded 12-byte entries.
// Uncompressed images keep one 32-bit big-endian hunk position per hunk.
#pragma once
#include "disc_audio/chd/chd_reader.h"

#include <vector>

enum : u8 {
    CHD_HUNK_CODEC0 = 0,  // 0..3: compressed with codec N of the header
    CHD_HUNK_NONE = 4,    // stored as is
    CHD_HUNK_SELF = 5,    // same bytes as an earlier hunk
    CHD_HUNK_PARENT = 6,  // in the parent image
    CHD_HUNK_ZERO = 16,   // not stored at all: reads as zeros
};

struct ChdMapEntry {
    u64 offset;   // file offset of the stored bytes
    u32 length;   // stored length
    u16 crc;      // CRC-16 of the decompressed hunk
    u8 type;      // CHD_HUNK_*; never SELF after decoding (resolved)
    u8 has_crc;
};

struct ChdMapLayout {
    u32 hunk_count;
    u32 hunk_bytes;
    u32 unit_bytes;
    u64 file_size;
    const u32* codecs;  // the header's four codecs
};

constexpr u32 CHD_MAP_HEADER_BYTES = 16;

// `map` holds the map header and `map_len` bytes of bit stream (the length
// the header names, checked by the caller against the file).
ChdError chd_map_decode_compressed(const u8* map, u32 map_len, const ChdMapLayout& lay,
                                   std::vector<ChdMapEntry>* out, std::string* why);
// `map` holds hunk_count 4-byte entries.
ChdError chd_map_decode_plain(const u8* map, const ChdMapLayout& lay, std::vector<ChdMapEntry>* out,
                              std::string* why);
