#include "disc_audio/chd/chd_cd_ecc.h"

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

// The two parity symbols of a codeword from the plain XOR of its data
// symbols (s0) and their Horner sum (acc, weights alpha^(k-1-m) over k data
// symbols): the first has weight alpha, the second weight 1.
inline void ecc_parity(u8 s0, u8 acc, u8* first, u8* second) {
    u8 s1 = k_gf.times_alpha[k_gf.times_alpha[acc]];  // shift the weights past the parity
    u8 a = k_gf.times_inv3[u8(s0 ^ s1)];
    *first = a;
    *second = u8(s0 ^ a);
}
}  // namespace

// All codewords of a code advance together, one symbol each per step, so
// the table lookups of different codewords overlap instead of waiting on
// each other. Index j = 2 * codeword + plane (bytes 2w and 2w + 1 of word w).
void chd_cd_rebuild_sync_and_ecc(u8* s) {
    s[0] = 0x00;
    std::memset(s + 1, 0xFF, 10);
    s[11] = 0x00;
    u8 header[4];
    std::memcpy(header, s + 12, 4);
    if (header[3] == 2) std::memset(s + 12, 0, 4);
    u8* w = s + ECC_BASE;
    {  // P: 43 columns of 24 data words; step m covers words 43m .. 43m+42
        u8 s0[86] = {}, acc[86] = {};
        for (int m = 0; m < 24; ++m) {
            const u8* row = w + 86 * m;
            for (int j = 0; j < 86; ++j) {
                s0[j] ^= row[j];
                acc[j] = u8(k_gf.times_alpha[acc[j]] ^ row[j]);
            }
        }
        for (int j = 0; j < 86; ++j) ecc_parity(s0[j], acc[j], w + 2 * P_WORDS + j, w + 2 * (P_WORDS + 43) + j);
    }
    {  // Q: 26 diagonals of 43 words (data and P); diagonal n starts at word 43n
        u8 s0[52] = {}, acc[52] = {};
        int word[26];
        for (int n = 0; n < 26; ++n) word[n] = 43 * n;
        for (int m = 0; m < 43; ++m) {
            for (int n = 0; n < 26; ++n) {
                const u8* p = w + 2 * word[n];
                s0[2 * n] ^= p[0];
                s0[2 * n + 1] ^= p[1];
                acc[2 * n] = u8(k_gf.times_alpha[acc[2 * n]] ^ p[0]);
                acc[2 * n + 1] = u8(k_gf.times_alpha[acc[2 * n + 1]] ^ p[1]);
                word[n] += 44;
                if (word[n] >= Q_WORDS) word[n] -= Q_WORDS;
            }
        }
        for (int j = 0; j < 52; ++j) ecc_parity(s0[j], acc[j], w + 2 * Q_WORDS + j, w + 2 * (Q_WORDS + 26) + j);
    }
    std::memcpy(s + 12, header, 4);
}
