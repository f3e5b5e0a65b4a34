#include "disc_audio/chd/chd_crc16.h"

namespace {
// Eight bytes per step: t[k][v] is the register after byte v followed by k
// zero bytes, so the eight lookups of a step are independent of each other.
struct Crc16Tables {
    u16 t[8][256];
    Crc16Tables() {
        for (u32 i = 0; i < 256; ++i) {
            u32 c = i << 8;
            for (int b = 0; b < 8; ++b) c = (c & 0x8000) ? ((c << 1) ^ 0x1021) : (c << 1);
            t[0][i] = u16(c);
        }
        for (int k = 1; k < 8; ++k)
            for (u32 i = 0; i < 256; ++i) t[k][i] = u16((t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 8]);
    }
};
const Crc16Tables k_crc16;
}  // namespace

u16 chd_crc16(const void* data, size_t size) {
    const u8* p = static_cast<const u8*>(data);
    const auto& t = k_crc16.t;
    u32 crc = 0xFFFF;
    while (size >= 8) {
        u32 x = crc ^ ((u32(p[0]) << 8) | p[1]);  // the register meets the first two bytes
        crc = t[7][x >> 8] ^ t[6][x & 0xFF] ^ t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
        p += 8;
        size -= 8;
    }
    while (size--) crc = u16(crc << 8) ^ t[0][(crc >> 8) ^ *p++];
    return u16(crc);
}
