#include "platform/hash_crc32.h"

#include "platform/le_bytes.h"

#include <array>
#include <cstring>

namespace {

// Slicing-by-8 tables: table 0 is the classic byte-wise table, table k
// advances a byte through k further zero bytes. They are built at compile
// time, so first use from several threads at once needs no guard.
using CrcTables = std::array<std::array<u32, 256>, 8>;

constexpr CrcTables build_tables() {
    CrcTables t{};
    for (u32 i = 0; i < 256; ++i) {
        u32 c = i;
        for (int b = 0; b < 8; ++b) c = (c >> 1) ^ ((c & 1u) ? 0xEDB88320u : 0u);
        t[0][i] = c;
    }
    for (int k = 1; k < 8; ++k)
        for (u32 i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFFu];
    return t;
}

constexpr CrcTables kTables = build_tables();

inline u32 load_le32(const u8* p) { return le_get_u32(p); }

}  // namespace

u32 crc32_update(u32 crc, const void* data, size_t size) {
    const u8* p = static_cast<const u8*>(data);
    while (size >= 8) {
        u32 lo = load_le32(p) ^ crc;
        u32 hi = load_le32(p + 4);
        crc = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^
              kTables[4][lo >> 24] ^ kTables[3][hi & 0xFF] ^ kTables[2][(hi >> 8) & 0xFF] ^
              kTables[1][(hi >> 16) & 0xFF] ^ kTables[0][hi >> 24];
        p += 8;
        size -= 8;
    }
    while (size--) crc = (crc >> 8) ^ kTables[0][(crc ^ *p++) & 0xFF];
    return crc;
}

u32 crc32_compute(const void* data, size_t size) { return ~crc32_update(0xFFFFFFFFu, data, size); }
