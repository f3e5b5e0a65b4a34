#include "disc_audio/chd/chd_huffman.h"

#include <cstring>

u32 chd_bits_read(ChdBitReader* br, int n) {
    u32 v = 0;
    // Whole bytes where aligned would be faster, but maps are a few
    // kilobytes at most and are read once at open.
    for (int i = 0; i < n; ++i) {
        u64 p = br->pos++;
        u32 bit = 0;
        if (p < br->size_bits) bit = (br->data[p >> 3] >> (7 - (p & 7))) & 1;
        v = (v << 1) | bit;
    }
    return v;
}

u64 chd_bits_read64(ChdBitReader* br, int n) {
    if (n <= 32) return chd_bits_read(br, n);
    u64 hi = chd_bits_read(br, n - 32);
    return (hi << 32) | chd_bits_read(br, 32);
}

// Code lengths come as 4-bit values; 1 is an escape: "1 1" is a literal
// length of 1, "1 L R" repeats length L R+3 times.
static bool chd_huffman_read_lengths(ChdHuffman* h, ChdBitReader* br) {
    const int field = 4;  // width used when the longest code has 8..15 bits
    int node = 0;
    while (node < CHD_HUFF_CODES) {
        u32 bits = chd_bits_read(br, field);
        if (bits != 1) {
            h->lengths[node++] = u8(bits);
            continue;
        }
        bits = chd_bits_read(br, field);
        if (bits == 1) {
            h->lengths[node++] = 1;
            continue;
        }
        int repeat = int(chd_bits_read(br, field)) + 3;
        if (node + repeat > CHD_HUFF_CODES) return false;
        while (repeat-- > 0) h->lengths[node++] = u8(bits);
    }
    return !chd_bits_overran(br);
}

// Canonical codes, longest first: the codes of each length start where the
// (halved) codes of the next longer length ended.
static bool chd_huffman_assign(ChdHuffman* h) {
    u32 start[CHD_HUFF_MAX_BITS + 2] = {};
    for (int i = 0; i < CHD_HUFF_CODES; ++i) {
        if (h->lengths[i] > CHD_HUFF_MAX_BITS) return false;
        start[h->lengths[i]]++;
    }
    u32 cur = 0;
    for (int len = CHD_HUFF_MAX_BITS; len > 0; --len) {
        u32 sum = cur + start[len];
        if (len != 1 && (sum & 1)) return false;
        start[len] = cur;
        cur = sum >> 1;
    }
    std::memset(h->lookup, 0, sizeof h->lookup);
    for (int i = 0; i < CHD_HUFF_CODES; ++i) {
        int len = h->lengths[i];
        if (len == 0) continue;
        u32 code = start[len]++;
        if (code >= (1u << len)) return false;  // over-full set of codes
        int shift = CHD_HUFF_MAX_BITS - len;
        for (u32 j = code << shift; j < ((code + 1) << shift); ++j) h->lookup[j] = u16(i | (len << 8));
    }
    return true;
}

bool chd_huffman_import(ChdHuffman* h, ChdBitReader* br) {
    std::memset(h->lengths, 0, sizeof h->lengths);
    return chd_huffman_read_lengths(h, br) && chd_huffman_assign(h);
}

int chd_huffman_decode(const ChdHuffman* h, ChdBitReader* br) {
    u64 save = br->pos;
    u32 bits = chd_bits_read(br, CHD_HUFF_MAX_BITS);
    u16 e = h->lookup[bits];
    int len = e >> 8;
    if (len == 0) return -1;
    br->pos = save + u64(len);
    return e & 0xFF;
}
