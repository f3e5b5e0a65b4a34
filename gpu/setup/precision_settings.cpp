// Resolving the precision settings: the video settings, a mod feature's
// request and four environment switches decide geometry correction,
// perspective-correct texturing, CPU tracking and precise culling once at
// start-up; the result reports what is actually in force.
#include "gpu/setup/precision_settings.h"

#include <string>

#include "devices/pgxp.h"
#include "devices/pgxp_geometry.h"
#include "gpu/commands/gpu.h"
#include "platform/env.h"

namespace {

struct Request {
    bool enabled, cpu_mode, culling;
};
Request s_request;

enum : u32 { ENV_GEOMETRY, ENV_PERSPECTIVE, ENV_CPU_MODE, ENV_CULLING, ENV_COUNT };
const char* const k_env_names[ENV_COUNT] = {"PSX_GEOMETRY_CORRECTION", "PSX_PERSPECTIVE_TEXTURING",
                                            "PSX_PGXP_CPU_MODE", "PSX_PGXP_CULLING"};
i32 s_env[ENV_COUNT];
bool s_env_read = false;

// -1 unset, 0 empty or starting with '0', 1 anything else.
i32 read_switch(const char* name) {
    std::string v;
    if (!env_get(name, &v)) return -1;
    return v.empty() || v[0] == '0' ? 0 : 1;
}

const i32* environment(void) {
    if (!s_env_read) {
        for (u32 i = 0; i < ENV_COUNT; ++i) s_env[i] = read_switch(k_env_names[i]);
        s_env_read = true;
    }
    return s_env;
}

// The variable when it is set, else the fallback.
inline bool chosen(i32 env, bool fallback) { return env >= 0 ? env != 0 : fallback; }

}  // namespace

bool pgxp_set_feature_request(bool enabled, bool cpu_mode, bool culling) {
    s_request = Request{enabled, enabled && cpu_mode, enabled && culling};
    return enabled;
}

void pgxp_clear_feature_request() { s_request = Request{}; }

bool pgxp_take_feature_request(bool* cpu_mode, bool* culling) {
    const Request r = s_request;
    s_request = Request{};
    if (cpu_mode) *cpu_mode = r.cpu_mode;
    if (culling) *culling = r.culling;
    return r.enabled;
}

void pgxp_forget_precision_environment() { s_env_read = false; }

PrecisionResult pgxp_apply_settings(PrecisionResult* result, const PrecisionSettings* s, PrecisionReport* report) {
    const i32* env = environment();
    bool request_cpu = false, request_culling = false;
    const bool request = pgxp_take_feature_request(&request_cpu, &request_culling);
    const bool own = s->settings_ignored == 0;   // the settings' own choices count
    const bool geometry = chosen(env[ENV_GEOMETRY], request || (s->geometry_correction && own));
    const bool perspective = chosen(env[ENV_PERSPECTIVE], request || (s->perspective_texturing && own));
    const bool cpu = chosen(env[ENV_CPU_MODE], (request && request_cpu) || (s->cpu_mode && own));
    const bool culling = own && geometry && chosen(env[ENV_CULLING], request && request_culling);

    pgxp_set_tolerance(s->tolerance_set ? s->tolerance : -1.0f);
    pgxp_set_table_writes(s->table_writes_set && s->table_writes);
    pgxp_set_precise_projection(s->precise_projection != 0);
    pgxp_set_culling(culling);
    pgxp_set_geometry_correction(geometry);
    gpu_set_perspective_texturing(perspective);
    pgxp_set_cpu_mode(cpu);

    // What is in force, not what was asked: the geometry table may not
    // have been allocated, and culling works only with geometry correction.
    PrecisionResult r;
    r.geometry_correction = pgxp_geometry_correction_enabled();
    r.perspective_texturing = gpu_is_perspective_texturing();
    r.cpu_mode = pgxp_cpu_mode_enabled();
    r.culling = r.geometry_correction && pgxp_culling_enabled();
    if (report) {
        *report = PrecisionReport{s->geometry_correction != 0, s->perspective_texturing != 0, s->cpu_mode != 0,
                                  env[ENV_GEOMETRY], env[ENV_PERSPECTIVE], env[ENV_CPU_MODE], env[ENV_CULLING],
                                  request, request_cpu, request_culling,
                                  s->settings_ignored, s->settings_ignored};
    }
    if (result) *result = r;
    return r;
}
