// The trusted plug-in registry: plug-ins are code compiled into the
// program that a package may switch on by id ([[plugin]] tables). The
// registry maps each id to its activation callback; every registration
// happens in a static initialiser, before main, so the set of ids is fixed
// by the time mods start or the audit runs. The two further registries of
// the same kind, built-in resolvers and media preparers, are always empty
// here: no lookup in them finds anything.
#pragma once
#include <string>
#include <vector>

#include "platform/types.h"

// An activation callback; its answer is ignored.
using ModActivationCallback = int (*)();

// The entry of one plug-in id.
struct TrustedPlugin {
    ModActivationCallback activate = nullptr;
};

// Stores the callback of `id`. Refused (false, nothing changed) for an id
// that breaks the package id rule (1 to 96 of a-z 0-9 . _ -, no '.' first
// or last), a null callback, or an id that already has one: the first stays.
bool mod_plugin_set_activation_callback(const std::string& id, ModActivationCallback callback);
// The form static initialisers call: 0 for a null id, else 1 or 0 as above.
int mod_register_activation_callback(const char* id, ModActivationCallback callback);
// The entry of `id`, created empty when absent.
TrustedPlugin& mod_plugin_entry(const std::string& id);
// True when `id` has an entry that holds a callback.
bool mod_plugin_is_available(const std::string& id);
// Calls the callback of `id`; nothing when it has none. The mod runtime
// sets the current plug-in instance around the call.
void mod_plugin_call_activation(const std::string& id);
// The ids that hold a callback, in byte order.
std::vector<std::string> mod_plugin_list_ids();

// What the mod runtime asks every plug-in besides its activation; no
// plug-in of this program serves any of it, so the answers are constant.
struct ModPluginHook {
    u32 address = 0;
    void (*callback)() = nullptr;
};
void mod_plugin_call_frame(const std::string& id);    // nothing
void mod_plugin_call_restore(const std::string& id);  // nothing
std::vector<ModPluginHook> mod_plugin_copy_function_hooks(const std::string& id);  // empty
std::vector<ModPluginHook> mod_plugin_copy_bios_hooks(const std::string& id);      // empty
std::vector<ModPluginHook> mod_plugin_copy_overlay_hooks(const std::string& id);   // empty

// The "builtin:" resolvers and the media preparers a manifest may name:
// nothing registers into either, so both answer false for every id.
bool mod_builtin_resolver_is_available(const std::string& id);
bool mod_media_preparer_is_available(const std::string& id);
