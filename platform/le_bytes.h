// Little-endian field access, independent of the host's byte order and
// alignment: save-state chunks, file formats and guest words, for the
// runtime and the tools alike.
#pragma once
#include "platform/types.h"

inline void le_put_u16(u8* p, u16 v) {
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
}
inline void le_put_u32(u8* p, u32 v) {
    for (int i = 0; i < 4; ++i) p[i] = (u8)(v >> (8 * i));
}
inline void le_put_u64(u8* p, u64 v) {
    for (int i = 0; i < 8; ++i) p[i] = (u8)(v >> (8 * i));
}
inline u16 le_get_u16(const u8* p) { return (u16)(p[0] | (p[1] << 8)); }
inline u32 le_get_u32(const u8* p) {
    return (u32)p[0] | ((u32)p[1] << 8) | ((u32)p[2] << 16) | ((u32)p[3] << 24);
}
inline u64 le_get_u64(const u8* p) { return (u64)le_get_u32(p) | ((u64)le_get_u32(p + 4) << 32); }
