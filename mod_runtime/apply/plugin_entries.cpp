/*
 * Runs the activation callback of each plug-in in the active plan and answers the option, resource
 * and HD-texture requests made for it. modrt_activate_plugins publishes one plug-in at a time in
 * the shared runtime state, and the current-plug-in entries read it back from there instead of
 * taking it as an argument. modrt_install_builtin_entries puts the entries into the host table, so
 * it has to run before anything calls them through that table.
 */
#include "mod_runtime/apply/plugin_entries.h"

#include "core/bus/memory.h"
#include "hd_textures/hd_session.h"
#include "mod_runtime/launch/modrt_state.h"
#include "mod_runtime/modrt_launch.h"
#include "mods/builtins/builtin_host.h"
#include "mods/plugins/plugin_registry.h"
#include "present/passes/pass_engine.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace CorvaneV4;

namespace {
constexpr u32 k_path_capacity = 4096;
constexpr size_t k_error_capacity = 512;

void clear_buffer(char* buffer, u32 capacity) {
    if (buffer && capacity) buffer[0] = '\0';
}

bool plan_in_force(const ModRuntimeState& s) { return s.mods_available && s.active_plan.active; }

// An empty text returns 0 just like one that is too long, so callers cannot tell the two apart. A
// 7-character text needs a capacity of 8; with 7 nothing is copied.
int copy_text(const std::string& text, char* buffer, u32 capacity) {
    if (text.empty() || text.size() + 1 > capacity) return 0;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 1;
}

// The current-plug-in context of one activation callback, restored on the
// way out whichever way the callback leaves.
struct CurrentPlugin {
    ModRuntimeState& s;
    // These three hold the values from before the callback, not those of the plug-in being
    // activated. The initialiser list copies them before the constructor body overwrites the
    // state.
    const ActivePlugin* plugin;
    CpuContext* context;
    bool handled;
    CurrentPlugin(ModRuntimeState& state, const ActivePlugin* p)
        : s(state), plugin(state.current_plugin), context(state.current_context), handled(state.handled) {
        s.current_plugin = p;
        s.current_context = nullptr;
        s.handled = false;
    }
    ~CurrentPlugin() {
        s.current_plugin = plugin;
        s.current_context = context;
        s.handled = handled;
    }
};
}  // namespace

void modrt_activate_plugins() {
    ModRuntimeState& s = modrt_state();
    // What an earlier activation switched on goes back off first, so a
    // feature that is no longer active does not linger.
    pass_reset_transform_tables();
    mem_clear_ram_expansion();
    hd_close_session();
    // The resets above come before this test, so they also undo an earlier activation when no plan
    // is in force any more.
    if (!plan_in_force(s)) return;
    for (const ActivePlugin& p : s.active_plan.plugins) {
        // The guard lives for one pass of the loop, so the previous context is back before the
        // next plug-in is published. It keeps a pointer into the plan's plug-in list, so that list
        // must not be changed during a callback.
        CurrentPlugin current(s, &p);
        mod_plugin_call_activation(p.plugin_id);
    }
    modrt_clear_hook_tables();
}

int modrt_get_feature_option(const char* package_id, const char* feature_id, const char* option_id, char* buffer,
                             u32 capacity) {
    clear_buffer(buffer, capacity);
    if (!buffer || !capacity || !package_id || !feature_id || !option_id) return 0;
    const ModRuntimeState& s = modrt_state();
    if (!plan_in_force(s)) return 0;
    return copy_text(s.manager.plan_option_value(s.active_plan, package_id, feature_id, option_id), buffer, capacity);
}

int modrt_get_current_feature_option(const char* option_id, char* buffer, u32 capacity) {
    // The buffer is emptied before option_id is read, so the id must not share its storage.
    clear_buffer(buffer, capacity);
    const ActivePlugin* p = modrt_state().current_plugin;
    if (!p) return 0;
    return modrt_get_feature_option(p->package_id.c_str(), p->feature_id.c_str(), option_id, buffer, capacity);
}

int modrt_get_feature_resource_path(const char* resource_id, char* buffer, u32 capacity) {
    clear_buffer(buffer, capacity);
    if (!resource_id || !resource_id[0] || !buffer || !capacity) return 0;
    const ModRuntimeState& s = modrt_state();
    const ActivePlugin* p = s.current_plugin;
    if (!p || !plan_in_force(s)) return 0;
    // The first binding decides, even when its path is empty.
    for (const PlanResourceBinding& r : s.active_plan.resources) {
        if (r.package_id != p->package_id || r.feature_id != p->feature_id || r.resource_id != resource_id) continue;
        return copy_text(r.path.string(), buffer, capacity);
    }
    return 0;
}

int modrt_enable_hd_textures(const char* resource_id, int replacements, int dump) {
    char path[k_path_capacity];
    // Any failed lookup ends here with the same message, including a call with no current plug-in,
    // an empty path, or a path over 4095 bytes, which leaves no room for the terminator.
    if (!modrt_get_feature_resource_path(resource_id, path, sizeof path)) {
        std::fputs("corvane: HD textures require a selected pack folder\n", stderr);
        return 0;
    }
    // Starts empty so that the message below prints a valid string even if nothing is written to
    // it.
    char error[k_error_capacity] = "";
    if (!open_texture_pack_session(path, replacements, dump, error, sizeof error)) {
        std::fprintf(stderr, "corvane: HD textures: %s\n", error);
        return 0;
    }
    std::printf("corvane: HD textures: %s (replacements %s, dumping %s)\n", path, replacements ? "on" : "off",
                dump ? "on" : "off");
    std::fflush(stdout);
    return 1;
}

void modrt_install_builtin_entries() {
    ModBuiltinHost& host = mod_builtin_host();
    host.get_feature_option = modrt_get_feature_option;
    host.get_current_feature_option = modrt_get_current_feature_option;
    host.get_feature_resource_path = modrt_get_feature_resource_path;
    host.enable_hd_textures = modrt_enable_hd_textures;
}

// The widescreen engine has no backdrop veto to hand the flag to, and no
// force-4:3 callback to drop at activation: nothing to do.
void modrt_set_ws_load_correction(int) {}

// The configuration's netplay-mods switch ([netplay] content_negotiation).
void modrt_set_host_flag(bool netplay_mods) { modrt_state().content_negotiation = netplay_mods; }
