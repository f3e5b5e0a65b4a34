// Game-like CD sector data for the disc benchmarks: a seeded generator and
// user data in runs of 16 sectors, as files lie on a disc.
#pragma once
#include "platform/types.h"

namespace bench_disc {

inline u32 g_seed = 1;
inline u32 next_rand() {
    g_seed = g_seed * 1103515245u + 12345u;
    return g_seed >> 8;
}

// Game-like data in runs of 16 sectors, as files lie on a disc: 30% mostly
// zero (file tails, padding), 40% structured (words and tables with some
// noise), 30% already compressed (random bytes).
inline void fill_user(u32 lba, u8* user) {
    u32 kind = lba / 16 % 10;
    if (kind < 3) {
        for (u32 i = 0; i < 2048; ++i) user[i] = i < 300 ? u8(next_rand()) : 0;
        return;
    }
    if (kind >= 7) {
        for (u32 i = 0; i < 2048; ++i) user[i] = u8(next_rand());
        return;
    }
    static const char* words[] = {"MODEL", "TEXTURE ", "\x01\x00\x00\x00", "level", "\xff\xff", "sound ", "0000"};
    size_t i = 0;
    while (i < 2048) {
        const char* w = words[next_rand() % 7];
        while (*w && i < 2048) user[i++] = u8(*w++);
        if (next_rand() % 3 == 0 && i < 2048) user[i++] = u8(next_rand());
    }
}

}  // namespace bench_disc
