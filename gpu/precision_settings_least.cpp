// Stand-in until precision tracking is built: the settings decide alone
// (no environment overrides, no culling) and only perspective-correct
// texturing, which the GPU already has, is applied.
#include "gpu/precision_settings.h"

#include "gpu/gpu.h"

// Combines a one-shot feature request with the given settings to decide the precision features in
// force. pgxp_set_feature_request stores the request in these flags; the next pgxp_apply_settings
// uses them up and hands the texturing result to the GPU. A request must therefore precede its
// apply.
static bool s_request = false, s_request_cpu = false, s_request_culling = false;

bool pgxp_set_feature_request(bool enabled, bool cpu_mode, bool culling) {
    s_request = enabled;
    // Both extras depend on enabled: (false, true, true) stores three falses and returns false.
    s_request_cpu = enabled && cpu_mode;
    s_request_culling = enabled && culling;
    return s_request_culling;
}

void pgxp_clear_feature_request() { s_request = s_request_cpu = s_request_culling = false; }

PrecisionResult pgxp_apply_settings(PrecisionResult* result, const PrecisionSettings* s, PrecisionReport* report) {
    const bool ignored = s->settings_ignored != 0;
    PrecisionResult r;
    r.geometry_correction = s_request || (s->geometry_correction && !ignored);
    r.perspective_texturing = s_request || (s->perspective_texturing && !ignored);
    r.cpu_mode = (s_request && s_request_cpu) || (s->cpu_mode && !ignored);
    // Unlike the others, culling needs both a request and settings that are not ignored.
    r.culling = !ignored && r.geometry_correction && s_request && s_request_culling;
    if (report) {
        *report = PrecisionReport{s->geometry_correction != 0, s->perspective_texturing != 0, s->cpu_mode != 0,
                                  -1, -1, -1, -1, s_request, s_request_cpu, s_request_culling,
                                  s->settings_ignored, s->settings_ignored};
    }
    // Cleared only after the report has copied them; a later apply follows the settings alone.
    s_request = s_request_cpu = s_request_culling = false;
    gpu_set_perspective_texturing(r.perspective_texturing != 0);
    if (result) *result = r;
    return r;
}
