#include "disc_audio/chd_crc16.h"

namespace {
// Two tables: one byte at a time costs a load and a dependent shift per
// byte; two bytes per step halves the dependency chain.
struct Crc16Tables {
    u16 t0[256];
    u16 t1[256];
    Crc16Tables() {
        for (u32 i = 0; i < 256; ++i) {
            u32 c = i << 8;
            for (int b = 0; b < 8; ++b) c = (c & 0x8000) ? ((c << 1) ^ 0x1021) : (c << 1);
            t0[i] = u16(c);
        }
        for (u32 i = 0; i < 256; ++i) t1[i] = u16((t0[i] << 8) ^ t0[t0[i] >> 8]);
    }
};
const Crc16Tables k_crc16;
}  // namespace

u16 chd_crc16(const void* data, size_t size) {
    const u8* p = static_cast<const u8*>(data);
    u32 crc = 0xFFFF;
    while (size >= 2) {
        u32 x = crc ^ ((u32(p[0]) << 8) | p[1]);
        crc = k_crc16.t1[x >> 8] ^ k_crc16.t0[x & 0xFF];
        p += 2;
        size -= 2;
    }
    if (size) crc = u16(crc << 8) ^ k_crc16.t0[(crc >> 8) ^ p[0]];
    return u16(crc);
}
