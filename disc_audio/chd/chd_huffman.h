// Bit reader and the Huffman decoder of the CHD hunk map.
//
// The map's compression types are coded with a canonical Huffman code of
// 16 symbols and at most 8 bits, whose code lengths are sent first in a
// small run-length form. Bits are read most significant first.
#pragma once
#include "platform/types.h"

struct ChdBitReader {
    const u8* data;
    u64 size_bits;
    u64 pos;         // next bit to read
};

// Reads `n` (0..32) bits. Bits past the end read as 0; chd_bits_overran
// tells afterwards whether any were consumed.
u32 chd_bits_read(ChdBitReader* br, int n);
u64 chd_bits_read64(ChdBitReader* br, int n);  // 0..64 bits
inline bool chd_bits_overran(const ChdBitReader* br) { return br->pos > br->size_bits; }

constexpr int CHD_HUFF_CODES = 16;
constexpr int CHD_HUFF_MAX_BITS = 8;

struct ChdHuffman {
    u8 lengths[CHD_HUFF_CODES];
    // Indexed by the next 8 bits: symbol in the low byte, code length in
    // the high byte (0 = no code starts with these bits).
    u16 lookup[1 << CHD_HUFF_MAX_BITS];
};

// Reads the run-length coded code lengths and builds the lookup table.
// False when the lengths do not form a usable prefix code.
bool chd_huffman_import(ChdHuffman* h, ChdBitReader* br);
// Next symbol, or -1 when the bits match no code.
int chd_huffman_decode(const ChdHuffman* h, ChdBitReader* br);
