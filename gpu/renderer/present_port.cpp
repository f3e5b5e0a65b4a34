/*
 * Passes the GPU's presentation requests to a stored table of function pointers, each wrapper
 * having its own fallback for a null entry.
 */
#include "gpu/renderer/present_port.h"

#include <cstring>

namespace {
PresentPort s_port;
}  // namespace

void present_install_port(const PresentPort* port) { s_port = port ? *port : PresentPort{}; }

bool present_parse_screen_model(const char* name, i32* model) {
    // An installed parser replaces the built-in list entirely, even for names it rejects.
    if (s_port.parse_screen_model) return s_port.parse_screen_model(name, model);
    static const char* const k_names[] = {"raw", "crt", "composite", "trinitron"};
    if (!name) return false;
    for (i32 i = 0; i < 4; ++i) {
        if (std::strcmp(name, k_names[i]) == 0) {
            // The list index is the model number, so the order of the names matters: "composite"
            // gives 2.
            if (model) *model = i;
            return true;
        }
    }
    return false;
}
ScreenColorLut* present_build_screen_lut(const ScreenLutParams* params) {
    return s_port.build_screen_lut ? s_port.build_screen_lut(params) : nullptr;
}
void present_free_screen_lut(ScreenColorLut* lut) {
    if (s_port.free_screen_lut) s_port.free_screen_lut(lut);
}
bool present_screen_lut_is_identity(const ScreenColorLut* lut) {
    return s_port.screen_lut_is_identity ? s_port.screen_lut_is_identity(lut) : true;
}
void present_screen_lut_lookup(const ScreenColorLut* lut, u16 p, u8* r, u8* g, u8* b) {
    // The fallback moves each 5-bit field to the top of a byte and leaves the low three bits 0, so
    // 0x7FFF gives 248 per channel, not 255.
    if (s_port.screen_lut_lookup) {
        s_port.screen_lut_lookup(lut, p, r, g, b);
        return;
    }
    *r = (u8)((p & 0x1F) << 3);
    *g = (u8)((p >> 2) & 0xF8);
    *b = (u8)((p >> 7) & 0xF8);
}
bool framegen_is_enabled() { return s_port.framegen_is_enabled && s_port.framegen_is_enabled(); }
void framegen_submit_geometry(const GteViewVertex* records, const i32* xs, const i32* ys) {
    if (s_port.framegen_submit_geometry) s_port.framegen_submit_geometry(records, xs, ys);
}
