// CRC-32 of IEEE 802.3 / zlib (reflected polynomial 0xEDB88320).
// Identifies BIOS images, digests save-state parts and tracks VRAM uploads.
#pragma once
#include <cstddef>
#include "platform/types.h"

// Advances a raw CRC register over `size` bytes: no inversion on entry or
// exit. Start from 0xFFFFFFFF and invert the result, or chain calls.
u32 crc32_update(u32 crc, const void* data, size_t size);
// The standard CRC-32 of a buffer: ~crc32_update(0xFFFFFFFF, data, size).
u32 crc32_compute(const void* data, size_t size);
