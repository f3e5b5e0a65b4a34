// What the built-in features call above the mod-package layer: the option
// and resource readers and the texture-pack switch of the mod runtime, and
// the host's setters in app. One table, declared here and filled from
// above: the mod runtime fills its four entries when it starts, app its
// three at start-up. An entry not filled yet answers 0: a reader reads
// nothing (empty buffer), a setter refuses.
#pragma once
#include "platform/types.h"

struct ModBuiltinHost {
    // The mod runtime's. Each answers 1 with the text copied and
    // terminated, or 0 (no active plan, nothing there, or it does not fit).
    int (*get_feature_option)(const char* package, const char* feature, const char* option, char* buffer,
                              u32 size) = nullptr;
    // Options and resources of the plug-in instance being activated.
    int (*get_current_feature_option)(const char* option, char* buffer, u32 size) = nullptr;
    int (*get_feature_resource_path)(const char* resource, char* buffer, u32 size) = nullptr;
    // Opens the texture pack bound to the resource; 1 when it opened.
    int (*enable_hd_textures)(const char* resource, int replacements, int dump) = nullptr;

    // App's setters: 1 accepted, 0 refused with their own message.
    i32 (*set_load_acceleration)(u32 multiplier, u32 release_frames) = nullptr;
    i32 (*set_disc_speed)(u32 divisor, u32 instant_budget) = nullptr;
    i32 (*set_bezel_artwork)(const char* path) = nullptr;
};

// The one table; each layer assigns its own entries. Using it also links
// the built-in features' registrations into the program.
ModBuiltinHost& mod_builtin_host();
