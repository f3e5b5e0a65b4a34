// The built-in features' callbacks and their registration. Option texts
// are read into fixed buffers, so an overlong text counts as unreadable and
// takes the fallback like a missing one.
#include "mods/builtins/builtin_features.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bus/memory.h"
#include "gpu/setup/precision_settings.h"
#include "mods/builtins/builtin_host.h"
#include "mods/plugins/plugin_registry.h"

namespace {
// Sizes include the terminating zero, so a flag text has at most 15 characters; "true" needs 5
// bytes.
constexpr u32 k_flag_size = 16;      // boolean options
constexpr u32 k_number_size = 32;    // "multiplier" and "instant_budget"
constexpr u32 k_path_size = 1024;    // the bezel artwork
constexpr u32 k_default_multiplier = 4;
constexpr u32 k_default_instant_budget = 32;

const char* const k_fast_loading_package = "psx.enhancement.fast-loading";
const char* const k_cd_speed_package = "psx.enhancement.cd-speed";
const char* const k_pgxp_package = "psx.enhancement.pgxp";

int s_internal_resolution_lines = 0;

// Reads an option of a named package's feature; false leaves "" in buffer.
bool read_option(const char* package, const char* feature, const char* option, char* buffer, u32 size) {
    // The buffer is emptied before the call for the case where no reader is installed, and again
    // after a refusal, because a reader may have written part of a text before giving up. Callers
    // can therefore test the first character as well as the result.
    buffer[0] = '\0';
    auto read = mod_builtin_host().get_feature_option;
    if (!read || !read(package, feature, option, buffer, size)) {
        buffer[0] = '\0';
        return false;
    }
    return true;
}

// Names no package or feature: the runtime resolves the option against the instance being
// activated, so this works only from inside an activation callback.
bool read_current_option(const char* option, char* buffer, u32 size) {
    buffer[0] = '\0';
    auto read = mod_builtin_host().get_current_feature_option;
    if (!read || !read(option, buffer, size)) {
        buffer[0] = '\0';
        return false;
    }
    return true;
}

// A flag is on only for exactly "true"; an unreadable one is `unreadable`.
bool flag_of(bool read, const char* text, bool unreadable) { return read ? std::strcmp(text, "true") == 0 : unreadable; }

// An option that cannot be read counts as off here, unlike in current_flag, where the caller
// chooses.
bool package_flag(const char* package, const char* feature, const char* option) {
    char text[k_flag_size];
    const bool read = read_option(package, feature, option, text, sizeof text);
    return flag_of(read, text, false);
}

bool current_flag(const char* option, bool unreadable) {
    char text[k_flag_size];
    const bool read = read_current_option(option, text, sizeof text);
    return flag_of(read, text, unreadable);
}

// A decimal integer (leading white space and a sign allowed) that fills
// the whole text and is above 0, else `fallback`. A value beyond u32 is
// handed on as the largest u32, which every setter refuses, rather than
// wrapped into a small one it would take.
u32 package_number(const char* package, const char* feature, const char* option, u32 fallback) {
    // At most 31 characters fit. An empty text is sent to the fallback here, before any parsing.
    char text[k_number_size];
    if (!read_option(package, feature, option, text, sizeof text) || !text[0]) return fallback;
    char* end = nullptr;
    // strtoll clamps on overflow instead of wrapping, so errno need not be looked at: a huge
    // number still ends above the u32 range. With fallback 4, "8" gives 8, "8x" stops at the x and
    // gives 4, "0" and "-2" give 4, and "5000000000" gives 0xFFFFFFFF.
    const long long value = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || value <= 0) return fallback;
    return value > 0xFFFFFFFFll ? 0xFFFFFFFFu : u32(value);
}

i32 set_load_acceleration(u32 multiplier, u32 release_frames) {
    auto set = mod_builtin_host().set_load_acceleration;
    return set ? set(multiplier, release_frames) : 0;
}

i32 set_disc_speed(u32 divisor, u32 instant_budget) {
    auto set = mod_builtin_host().set_disc_speed;
    return set ? set(divisor, instant_budget) : 0;
}

// The constructors run during static initialisation, so the registry has to accept callbacks
// before main. Only the function address is stored then; no option is read until the runtime
// activates the feature.
struct RegisterBuiltins {
    RegisterBuiltins() {
        mod_register_activation_callback("psx.fast-loading", mod_builtin_fast_loading_activate);
        mod_register_activation_callback("psx.cd-speed", mod_builtin_cd_speed_activate);
    }
};
struct RegisterPgxp {
    RegisterPgxp() { mod_register_activation_callback("psx.pgxp", mod_builtin_pgxp_activate); }
};
struct RegisterBezel {
    RegisterBezel() { mod_register_activation_callback("psx.bezel", mod_builtin_bezel_activate); }
};
struct RegisterRam {
    RegisterRam() { mod_register_activation_callback("psx.8mb-ram", mod_builtin_8mb_ram_activate); }
};
struct RegisterHdTextures {
    RegisterHdTextures() { mod_register_activation_callback("psx.hd-textures", mod_builtin_hd_textures_activate); }
};
const RegisterBuiltins s_register_builtins;
const RegisterPgxp s_register_pgxp;
const RegisterBezel s_register_bezel;
const RegisterRam s_register_ram;
const RegisterHdTextures s_register_hd_textures;
}  // namespace

// A function-local static is built on first use, so a caller in another file's static initialiser
// already finds a table with its entries null.
ModBuiltinHost& mod_builtin_host() {
    static ModBuiltinHost host;
    return host;
}

int mod_builtin_fast_loading_activate() {
    const char* feature = "fast-loading";
    // Multiplier 0 stands for uncapped. package_number cannot return 0 with a nonzero fallback, so
    // a user's "0" becomes 4 and never turns the cap off by accident.
    if (package_flag(k_fast_loading_package, feature, "uncapped")) return set_load_acceleration(0, 0);
    return set_load_acceleration(package_number(k_fast_loading_package, feature, "multiplier", k_default_multiplier), 0);
}

int mod_builtin_cd_speed_activate() {
    const char* feature = "cd-speed";
    // The two arguments exclude each other: instant sends divisor 0 with a budget, otherwise the
    // multiplier goes in as the divisor with budget 0. A multiplier of "8" gives (8, 0), and
    // instant with an unreadable budget gives (0, 32).
    if (package_flag(k_cd_speed_package, feature, "instant"))
        return set_disc_speed(0, package_number(k_cd_speed_package, feature, "instant_budget", k_default_instant_budget));
    return set_disc_speed(package_number(k_cd_speed_package, feature, "multiplier", k_default_multiplier), 0);
}

int mod_builtin_pgxp_activate() {
    const bool cpu_mode = package_flag(k_pgxp_package, "pgxp", "cpu_mode");
    const bool culling = package_flag(k_pgxp_package, "pgxp", "culling");
    // Activation itself is the request, so the first argument is fixed at true and the options
    // only refine it.
    return pgxp_set_feature_request(true, cpu_mode, culling) ? 1 : 0;
}

int mod_builtin_bezel_activate() {
    char path[k_path_size];
    path[0] = '\0';
    auto read = mod_builtin_host().get_feature_resource_path;
    // An empty path is treated like a failed read, so the setter is never handed an empty name.
    if (!read || !read("artwork", path, sizeof path) || !path[0]) {
        std::fputs("corvane: bezel artwork enabled with no image selected\n", stdout);
        std::fflush(stdout);
        return 0;
    }
    auto set = mod_builtin_host().set_bezel_artwork;
    return set ? set(path) : 0;
}

int mod_builtin_8mb_ram_activate() { return mem_set_ram_expansion(true); }

int mod_builtin_hd_textures_activate() {
    // With nothing readable, replacements are on and dumping is off. A readable text other than
    // "true", such as "1", still turns replacements off.
    const bool replacements = current_flag("replacements", true);
    const bool dump = current_flag("dump", false);
    auto enable = mod_builtin_host().enable_hd_textures;
    return enable ? enable("pack", replacements ? 1 : 0, dump ? 1 : 0) : 0;
}

int mod_get_internal_resolution_lines() { return s_internal_resolution_lines; }
void mod_clear_internal_resolution_lines() { s_internal_resolution_lines = 0; }
