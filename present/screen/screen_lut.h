// The screen-colour lookup: how a television of a chosen kind showed the
// console's 15-bit colours, as the 8-bit sRGB colour a modern display must
// show for the same look. The console colour is decoded with the screen's
// gamma, taken through its phosphor primaries into sRGB's, given the
// screen's gain and black level and encoded with the sRGB curve, for all
// 32768 colours at once. The GPU asks for a table through its present port
// (gpu/renderer/present_port.h), which present_install_gpu_port fills.
#pragma once
#include "gpu/renderer/present_port.h"
#include "platform/types.h"

// One heap block: R, G, B per 15-bit colour (bits 0-4 red, 5-9 green,
// 10-14 blue), then the identity flag (1 for the raw table).
struct ScreenColorLut {
    u8 rgb[32768 * 3];
    u8 identity;
};

// Installs the table builder into the GPU's present port (start-up).
void present_install_gpu_port();
