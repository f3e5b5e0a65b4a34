// What the GPU asks of presentation: screen-colour models (tables that map
// a 15-bit pixel to the colour a chosen kind of screen shows) and frame
// generation (whether it is on, and the geometry of each drawn triangle).
// Presentation sits above the machine: it installs its port at start-up.
// Until it does (or for entries left null) the model names are understood
// but no colour table is built, so every pixel shows its plain 5-to-8-bit
// colour, and frame generation is off.
#pragma once
#include "platform/types.h"

struct ScreenColorLut;   // 32768 RGB triples, then an identity flag byte

struct ScreenLutParams {
    i32 model;       // 0 raw, 1 crt, 2 composite, 3 trinitron
    double strength; // -1.0: the model's default
    i32 reserved;    // 0
};

struct GteViewVertex;

struct PresentPort {
    bool (*parse_screen_model)(const char* name, i32* model);
    ScreenColorLut* (*build_screen_lut)(const ScreenLutParams* params);
    void (*free_screen_lut)(ScreenColorLut* lut);
    bool (*screen_lut_is_identity)(const ScreenColorLut* lut);
    void (*screen_lut_lookup)(const ScreenColorLut* lut, u16 pixel, u8* r, u8* g, u8* b);
    bool (*framegen_is_enabled)();
    void (*framegen_submit_geometry)(const GteViewVertex* records, const i32* xs, const i32* ys);
};
void present_install_port(const PresentPort* port);   // null: none

bool present_parse_screen_model(const char* name, i32* model);
ScreenColorLut* present_build_screen_lut(const ScreenLutParams* params);  // caller frees
void present_free_screen_lut(ScreenColorLut* lut);
bool present_screen_lut_is_identity(const ScreenColorLut* lut);
void present_screen_lut_lookup(const ScreenColorLut* lut, u16 pixel, u8* r, u8* g, u8* b);

bool framegen_is_enabled();
// records: three entries, one per vertex; xs, ys: screen positions.
void framegen_submit_geometry(const GteViewVertex* records, const i32* xs, const i32* ys);
