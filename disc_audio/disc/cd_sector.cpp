/*
 * Builds raw CD sectors in a caller's 2352-byte buffer: each builder zeroes it, writes sync and
 * header, copies the user data, then stores the EDC and, except for Form 2, the ECC. That order is
 * binding, because the EDC covers the data before it and the ECC covers the EDC. The lookup tables
 * for both codes are computed at compile time.
 */
#include "disc_audio/disc/cd_sector.h"
#include "platform/le_bytes.h"

#include <array>
#include <cstring>

namespace {

constexpr std::array<u32, 256> build_edc_table() {
    std::array<u32, 256> t{};
    for (u32 i = 0; i < 256; ++i) {
        u32 c = i;
        for (int b = 0; b < 8; ++b) c = (c >> 1) ^ ((c & 1u) ? 0xD8018001u : 0u);
        t[i] = c;
    }
    return t;
}
constexpr std::array<u32, 256> kEdcTable = build_edc_table();

// GF(2^8) with x^8 + x^4 + x^3 + x^2 + 1, generator alpha = 2.
struct GfTables {
    u8 exp[512];
    u8 log[256];
};
constexpr GfTables build_gf() {
    GfTables g{};
    u32 v = 1;
    for (int i = 0; i < 255; ++i) {
        g.exp[i] = (u8)v;
        // The powers repeat after 255 steps, so a second copy lets a sum of two logs, at most 508,
        // index the table without a modulo.
        g.exp[i + 255] = (u8)v;
        g.log[v] = (u8)i;
        v <<= 1;
        if (v & 0x100) v ^= 0x11D;
    }
    g.exp[510] = g.exp[0];
    g.exp[511] = g.exp[1];
    return g;
}
constexpr GfTables kGf = build_gf();

// Zero has no logarithm and log[0] is just left at 0, so it is tested for first.
inline u8 gf_mul_alpha_pow(u8 x, int power) { return x ? kGf.exp[kGf.log[x] + power] : 0; }
inline u8 gf_mul(u8 x, u8 y) { return (x && y) ? kGf.exp[kGf.log[x] + kGf.log[y]] : 0; }

constexpr u8 kInvAlphaPlusOne = 0xF4;  // 1 / (alpha + 1)

// One codeword of `count` data symbols at the given word numbers, weights
// alpha^(count + 1 - m); writes its two parity symbols at words p0 and p1.
void rs_parity(u8* base, const int* words, int count, int p0, int p1) {
    // Even and odd bytes form two separate codewords. Their parity symbols a and b must satisfy a
    // ^ b = s0 and alpha * a ^ b = s1; adding both gives (alpha + 1) * a = s0 ^ s1, hence the
    // inverse, and b = s0 ^ a.
    for (int plane = 0; plane < 2; ++plane) {
        u8 s0 = 0, s1 = 0;
        for (int m = 0; m < count; ++m) {
            u8 d = base[2 * words[m] + plane];
            s0 ^= d;
            s1 ^= gf_mul_alpha_pow(d, count + 1 - m);
        }
        u8 a = gf_mul((u8)(s0 ^ s1), kInvAlphaPlusOne);
        base[2 * p0 + plane] = a;
        base[2 * p1 + plane] = (u8)(s0 ^ a);
    }
}

inline u8 to_bcd(u32 v) { return (u8)(((v / 10) << 4) | (v % 10)); }

}  // namespace

u32 cd_edc(const u8* data, size_t size) {
    u32 crc = 0;
    for (size_t i = 0; i < size; ++i) crc = (crc >> 8) ^ kEdcTable[(crc ^ data[i]) & 0xFF];
    return crc;
}

void cd_sector_write_header(u8* sector, u32 lba, u8 mode) {
    static const u8 sync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::memcpy(sector, sync, sizeof sync);
    // LBA 0 gives a = 150 and the header time 00:02:00. BCD holds two digits, so a must stay below
    // 450000 (100 minutes).
    u32 a = lba + 150;
    sector[12] = to_bcd(a / 4500);
    sector[13] = to_bcd((a / 75) % 60);
    sector[14] = to_bcd(a % 75);
    sector[15] = mode;
}

void cd_sector_write_ecc(u8* sector, bool zero_header) {
    u8 header[4];
    std::memcpy(header, sector + 12, 4);
    if (zero_header) std::memset(sector + 12, 0, 4);
    u8* base = sector + 12;  // word w is bytes 2w (low plane) and 2w + 1 (high plane)
    int words[43];
    for (int n = 0; n < 43; ++n) {  // P: columns over the 1032 data words
        for (int m = 0; m < 24; ++m) words[m] = 43 * m + n;
        rs_parity(base, words, 24, 1032 + n, 1075 + n);
    }
    // Q also covers the P words, so P must be finished first. The modulo wraps a diagonal at 1118
    // words: n = 1, m = 25 gives 1143, which becomes word 25.
    for (int n = 0; n < 26; ++n) {  // Q: diagonals over data and P words
        for (int m = 0; m < 43; ++m) words[m] = (44 * m + 43 * n) % 1118;
        rs_parity(base, words, 43, 1118 + n, 1144 + n);
    }
    std::memcpy(sector + 12, header, 4);
}

namespace {
void put_le32(u8* p, u32 v) { le_put_u32(p, v); }
}  // namespace

void cd_sector_build_mode1(u8* sector, u32 lba, const u8* user2048) {
    std::memset(sector, 0, 2352);
    cd_sector_write_header(sector, lba, 1);
    std::memcpy(sector + 16, user2048, 2048);
    // Bytes 2068..2075 stay zero from the memset, and the ECC includes them.
    put_le32(sector + 2064, cd_edc(sector, 2064));
    cd_sector_write_ecc(sector, false);
}

void cd_sector_build_mode2_form1(u8* sector, u32 lba, const u8 subheader[4], const u8* user2048) {
    std::memset(sector, 0, 2352);
    cd_sector_write_header(sector, lba, 2);
    std::memcpy(sector + 16, subheader, 4);
    std::memcpy(sector + 20, subheader, 4);
    sector[18] &= (u8)~0x20;  // form 1
    // Both subheader copies must agree, and the EDC covers them, so the form bit is settled before
    // it is computed.
    sector[22] = sector[18];
    std::memcpy(sector + 24, user2048, 2048);
    put_le32(sector + 2072, cd_edc(sector + 16, 2056));
    cd_sector_write_ecc(sector, true);
}

void cd_sector_build_mode2_form2(u8* sector, u32 lba, const u8 subheader[4], const u8* user2324) {
    std::memset(sector, 0, 2352);
    cd_sector_write_header(sector, lba, 2);
    std::memcpy(sector + 16, subheader, 4);
    std::memcpy(sector + 20, subheader, 4);
    sector[18] |= 0x20;  // form 2
    sector[22] = sector[18];
    std::memcpy(sector + 24, user2324, 2324);
    put_le32(sector + 2348, cd_edc(sector + 16, 2332));
}
