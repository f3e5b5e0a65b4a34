// Stand-in until presentation exists: model names are understood, but no
// colour table is built, so every pixel shows its plain 5-to-8-bit colour.
#include "present/screen_lut.h"

#include <cstring>

bool present_parse_screen_model(const char* name, i32* model) {
    static const char* const k_names[] = {"raw", "crt", "composite", "trinitron"};
    if (!name) return false;
    for (i32 i = 0; i < 4; ++i) {
        if (std::strcmp(name, k_names[i]) == 0) {
            if (model) *model = i;
            return true;
        }
    }
    return false;
}

ScreenColorLut* present_build_screen_lut(const ScreenLutParams*) { return nullptr; }
void present_free_screen_lut(ScreenColorLut*) {}
bool present_screen_lut_is_identity(const ScreenColorLut*) { return true; }

void present_screen_lut_lookup(const ScreenColorLut*, u16 p, u8* r, u8* g, u8* b) {
    *r = (u8)((p & 0x1F) << 3);
    *g = (u8)((p >> 2) & 0xF8);
    *b = (u8)((p >> 7) & 0xF8);
}
