// Geometry precision switches as start-up resolves them: the video
// settings, a mod feature's request and the environment decide geometry
// correction, perspective-correct texturing, CPU tracking and precise
// culling, once, after the mods are applied.
#pragma once
#include "platform/types.h"

struct PrecisionSettings {
    i32 geometry_correction;
    i32 perspective_texturing;
    i32 cpu_mode;
    float tolerance;           // pixels
    i32 table_writes;          // the geometry table fallback
    i32 tolerance_set;
    i32 table_writes_set;
    i32 precise_projection;
    i32 settings_ignored;      // the settings' own choices count for nothing
};

struct PrecisionResult {
    i32 geometry_correction;
    i32 perspective_texturing;
    i32 cpu_mode;
    i32 culling;
};

// The settings' three switches (0/1), the environment's four (-1 unset, 0,
// 1: geometry, perspective, CPU mode, culling), the feature request's
// enabled, cpu_mode and culling, settings_ignored twice.
struct PrecisionReport {
    i32 settings_geometry, settings_perspective, settings_cpu_mode;
    i32 env_geometry, env_perspective, env_cpu_mode, env_culling;
    i32 request_enabled, request_cpu_mode, request_culling;
    i32 settings_ignored, settings_ignored_again;
};

// Resolves and applies the switches, once at start-up after the mods are
// applied. The environment (PSX_GEOMETRY_CORRECTION,
// PSX_PERSPECTIVE_TEXTURING, PSX_PGXP_CPU_MODE, PSX_PGXP_CULLING: empty or
// '0...' off, anything else on) overrides the settings and the request.
// The result is what is in force afterwards (geometry correction stays off
// when its table cannot be allocated); `result` and `report` may be null.
PrecisionResult pgxp_apply_settings(PrecisionResult* result, const PrecisionSettings* s, PrecisionReport* report);
// A mod feature's request (cleared before the mods are applied): stores
// enabled, enabled and cpu_mode, enabled and culling; returns enabled.
bool pgxp_set_feature_request(bool enabled, bool cpu_mode, bool culling);
void pgxp_clear_feature_request();
// Returns the request's enabled (cpu_mode and culling through the
// pointers, which may be null) and clears it.
bool pgxp_take_feature_request(bool* cpu_mode, bool* culling);
// Tests: the four variables are read again at the next apply.
void pgxp_forget_precision_environment();
