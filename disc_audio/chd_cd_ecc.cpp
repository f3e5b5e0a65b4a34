#include "disc_audio/chd_cd_ecc.h"

#include <cstring>

namespace {
constexpr int ECC_BASE = 12;     // parity covers the sector from the header on
constexpr int P_WORDS = 1032;    // first P parity word (bytes 2076..)
constexpr int Q_WORDS = 1118;    // first Q parity word (bytes 2248..)

struct GfTables {
    u8 times_alpha[256];   // x * alpha
    u8 times_inv3[256];    // x / (alpha + 1)
    GfTables() {
        u8 mul[256];
        for (int x = 0; x < 256; ++x) {
            int y = x << 1;
            if (y & 0x100) y ^= 0x11D;
            mul[x] = u8(y);
        }
        std::memcpy(times_alpha, mul, sizeof mul);
        // x * 0xF4 by shift-and-add: 0xF4 is the inverse of alpha + 1 = 3.
        for (int x = 0; x < 256; ++x) {
            u8 acc = 0, v = u8(x);
            for (int bit = 0; bit < 8; ++bit) {
                if (0xF4 & (1 << bit)) acc ^= v;
                v = mul[v];
            }
            times_inv3[x] = acc;
        }
    }
};
const GfTables k_gf;

inline u8& word_byte(u8* s, int word, int plane) { return s[ECC_BASE + 2 * word + plane]; }

// Given the plain XOR (s0) and the Horner sum (acc, weights alpha^(k-1-m)
// over k data symbols) of one codeword, sets its two parity symbols: the
// first has weight alpha, the second weight 1.
inline void ecc_parity(u8 s0, u8 acc, u8* first, u8* second) {
    u8 s1 = k_gf.times_alpha[k_gf.times_alpha[acc]];  // shift the weights past the parity
    u8 a = k_gf.times_inv3[u8(s0 ^ s1)];
    *first = a;
    *second = u8(s0 ^ a);
}
}  // namespace

void chd_cd_rebuild_sync_and_ecc(u8* s) {
    s[0] = 0x00;
    std::memset(s + 1, 0xFF, 10);
    s[11] = 0x00;
    u8 header[4];
    std::memcpy(header, s + 12, 4);
    if (header[3] == 2) std::memset(s + 12, 0, 4);
    for (int plane = 0; plane < 2; ++plane) {
        for (int n = 0; n < 43; ++n) {  // P: columns of 24 data words
            u8 s0 = 0, acc = 0;
            for (int m = 0; m < 24; ++m) {
                u8 v = word_byte(s, 43 * m + n, plane);
                s0 ^= v;
                acc = u8(k_gf.times_alpha[acc] ^ v);
            }
            ecc_parity(s0, acc, &word_byte(s, P_WORDS + n, plane), &word_byte(s, P_WORDS + 43 + n, plane));
        }
        for (int n = 0; n < 26; ++n) {  // Q: diagonals of 43 words, P included
            u8 s0 = 0, acc = 0;
            int w = 43 * n;
            for (int m = 0; m < 43; ++m) {
                u8 v = word_byte(s, w, plane);
                s0 ^= v;
                acc = u8(k_gf.times_alpha[acc] ^ v);
                w += 44;
                if (w >= Q_WORDS) w -= Q_WORDS;
            }
            ecc_parity(s0, acc, &word_byte(s, Q_WORDS + n, plane), &word_byte(s, Q_WORDS + 26 + n, plane));
        }
    }
    std::memcpy(s + 12, header, 4);
}
