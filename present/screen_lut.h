// Screen-colour models: tables that map a 15-bit pixel to the colour a
// chosen kind of screen shows.
#pragma once
#include "platform/types.h"

struct ScreenColorLut;   // 32768 RGB triples, then an identity flag byte

struct ScreenLutParams {
    i32 model;       // 0 raw, 1 crt, 2 composite, 3 trinitron
    double strength; // -1.0: the model's default
    i32 reserved;    // 0
};

bool present_parse_screen_model(const char* name, i32* model);
ScreenColorLut* present_build_screen_lut(const ScreenLutParams* params);  // caller frees
void present_free_screen_lut(ScreenColorLut* lut);
bool present_screen_lut_is_identity(const ScreenColorLut* lut);
void present_screen_lut_lookup(const ScreenColorLut* lut, u16 pixel, u8* r, u8* g, u8* b);
