// One player's pad input for one frame, as the host devices give it.
#pragma once
#include "platform/types.h"

struct HostPadFrame {
    u16 buttons = 0xFFFF;                       // active low
    u8 sticks[4] = {0x80, 0x80, 0x80, 0x80};    // lx, ly, rx, ry; a NeGcon's twist, L, I, II
    u8 type = 0;                                // 0 digital, 1 analog, 2 JogCon, 3 NeGcon
    u8 valid = 0;                               // 1 when the frame was produced
};
