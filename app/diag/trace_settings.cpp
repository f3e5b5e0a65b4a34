/*
 * Reads the diagnostics' settings by name and turns their text into switches and numbers; an unset
 * or empty setting counts as off or fallback.
 */
#include "app/diag/trace_settings.h"

#include <cstdlib>
#include <string>

#include "platform/env.h"

bool trace_setting_on(const char* name) {
    std::string v;
    return env_get(name, &v) && !v.empty() && v[0] != '0';
}

u32 trace_parse_uint(const char* text) { return (u32)std::strtoull(text, nullptr, 0); }

u32 trace_setting_uint(const char* name, u32 fallback) {
    std::string v;
    if (!env_get(name, &v) || v.empty()) return fallback;
    return trace_parse_uint(v.c_str());
}
