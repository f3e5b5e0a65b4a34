// CRC-16 of CHD hunks and maps: polynomial 0x1021, initial value 0xFFFF,
// most significant bit first, no final inversion (the CCITT form).
#pragma once
#include "platform/types.h"

u16 chd_crc16(const void* data, size_t size);
