// The registry is a function-local static so that registrations from
// static initialisers in any translation unit, in any order, find it built.
#include "mods/plugins/plugin_registry.h"

#include <map>

#include "mods/manifest/mod_values.h"

namespace {
using TrustedPluginRegistry = std::map<std::string, TrustedPlugin>;

// Built on the first call. References into a std::map survive later insertions, so what
// mod_plugin_entry hands out stays valid while other ids register.
TrustedPluginRegistry& registry() {
    static TrustedPluginRegistry plugins;
    return plugins;
}

// The two registries nothing fills: id to a callback of their own kind.
using EmptyRegistry = std::map<std::string, ModActivationCallback>;
const EmptyRegistry& builtin_resolvers() {
    static const EmptyRegistry resolvers;
    return resolvers;
}
const EmptyRegistry& media_preparers() {
    static const EmptyRegistry preparers;
    return preparers;
}
}  // namespace

bool mod_plugin_set_activation_callback(const std::string& id, ModActivationCallback callback) {
    // Tested before mod_plugin_entry, which inserts: a refused id or a null callback therefore
    // leaves no empty entry behind.
    if (!CorvaneV4::mod_is_valid_id(id) || !callback) return false;
    TrustedPlugin& entry = mod_plugin_entry(id);
    if (entry.activate) return false;
    entry.activate = callback;
    return true;
}

int mod_register_activation_callback(const char* id, ModActivationCallback callback) {
    // The null test must come first, because building a std::string from a null pointer is
    // undefined.
    if (!id) return 0;
    return mod_plugin_set_activation_callback(id, callback) ? 1 : 0;
}

// Inserts on a miss, which is why the queries below use find instead. An entry made here and not
// given a callback counts as unavailable and is not listed.
TrustedPlugin& mod_plugin_entry(const std::string& id) { return registry()[id]; }

bool mod_plugin_is_available(const std::string& id) {
    const auto entry = registry().find(id);
    return entry != registry().end() && entry->second.activate;
}

void mod_plugin_call_activation(const std::string& id) {
    const auto entry = registry().find(id);
    if (entry != registry().end() && entry->second.activate) entry->second.activate();
}

std::vector<std::string> mod_plugin_list_ids() {
    std::vector<std::string> ids;
    // The map iterates in key order, which gives the sorted list without a sort; entries that hold
    // no callback are passed over.
    for (const auto& [id, plugin] : registry())
        if (plugin.activate) ids.push_back(id);
    return ids;
}

// These answers do not consult the registry, so an unknown id gets the same result as a registered
// one.
void mod_plugin_call_frame(const std::string&) {}
void mod_plugin_call_restore(const std::string&) {}
std::vector<ModPluginHook> mod_plugin_copy_function_hooks(const std::string&) { return {}; }
std::vector<ModPluginHook> mod_plugin_copy_bios_hooks(const std::string&) { return {}; }
std::vector<ModPluginHook> mod_plugin_copy_overlay_hooks(const std::string&) { return {}; }

bool mod_builtin_resolver_is_available(const std::string& id) { return builtin_resolvers().count(id) != 0; }
bool mod_media_preparer_is_available(const std::string& id) { return media_preparers().count(id) != 0; }
