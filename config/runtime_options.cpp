// The runtime option sections of game.toml except [video]: [localization],
// [runtime] with its warm CD routes, [quillon_timing], [timing], [audio]
// and [controller]. Every section is optional; every key keeps its default
// until it is present.
#include <cstdio>
#include <stdexcept>

#include <fmt/format.h>

#include "config/config_toml.h"
#include "config/config_values.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

// The result tells whether the key was present, not what it holds; callers store it in their
// `_set` flags. An absent key leaves the field alone, which is how the defaults survive.
bool read_bool(const toml::value& t, const char* key, bool* field) {
    if (!t.contains(key)) return false;
    *field = config_get_bool(t, key);
    return true;
}

// Works like `read_bool`. A key set to "" still counts as present and overwrites the default, so
// callers that treat empty as unset must test for that themselves.
bool read_string(const toml::value& t, const char* key, std::string* field) {
    if (!t.contains(key)) return false;
    *field = config_get_string(t, key);
    return true;
}

void read_localization(RuntimeOptions& o, const toml::value& loc) {
    read_string(loc, "language", &o.language);
    // Read second on purpose of precedence: `default` overrides `language` when both are given,
    // and [runtime] `language`, read later, overrides both.
    read_string(loc, "default", &o.language);
    if (!loc.contains("languages")) return;
    const toml::value& list = toml::find(loc, "languages");
    // A `languages` value of another type is ignored without an error.
    if (!list.is_array()) return;
    for (const toml::value& e : list.as_array()) {
        e.as_table();   // every element must be a table
        if (!e.contains("code")) continue;
        LanguageEntry entry;
        entry.code = config_get_string(e, "code");
        // Entries without a code, or with an empty one, are skipped; the rest keep their order in
        // the file.
        if (entry.code.empty()) continue;
        entry.label = e.contains("label") ? config_get_string(e, "label") : entry.code;
        o.languages.push_back(std::move(entry));
    }
}

// Works on the text alone, without touching the disk, and treats both slash kinds as separators on
// every platform, so one file is judged alike everywhere.
void check_persist_dir(const std::string& dir) {
    const char* name = "runtime.overlay_capture_persist_dir";
    if (dir.find('\0') != std::string::npos) fail(fmt::format("{} must not contain a NUL byte", name));
    auto is_sep = [](char c) { return c == '/' || c == '\\'; };
    auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    bool rooted = !dir.empty() && is_sep(dir[0]);
    // Catches "C:data" as well as "C:/data": a drive prefix leaves the project directory even
    // without a slash after it.
    bool drive = dir.size() >= 2 && dir[1] == ':' && (is_letter(dir[0]) || is_sep(dir[0]));
    if (rooted || drive) fail(fmt::format("{} must be project-relative", name));
    size_t start = 0;
    // Runs one step past the last character so that the final component is compared too. Whole
    // components are tested: "a/../b" and "a/.." fail, while "a..b" passes.
    for (size_t i = 0; i <= dir.size(); ++i) {
        if (i == dir.size() || is_sep(dir[i])) {
            if (dir.compare(start, i - start, "..") == 0) fail(fmt::format("{} must stay inside the project", name));
            start = i + 1;
        }
    }
}

// Accepts the floor as a hex string or as a TOML integer and puts both through the same physical
// range check.
void read_region_floor(RuntimeOptions& o, const toml::value& rt) {
    const char* range = "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix "
                        "allowed): ";
    const toml::value& v = toml::find(rt, "overlay_region_floor");
    u32 floor;
    if (v.is_string()) {
        floor = config_parse_hex_field(toml::get<std::string>(v), "runtime.overlay_region_floor");
    } else {
        s64 n = v.as_integer();   // other types: the library's type error
        // Checked while still 64 bits wide: 0x180010000 would otherwise be cut to 0x80010000 and
        // pass the test below.
        if (!config_in_range(n, 0, 0xFFFFFFFF)) fail(fmt::format("{}{}", range, n));
        floor = (u32)n;
    }
    // The range applies to the physical part: 0x80010000 gives 0x10000, the lowest accepted value,
    // and 0x80000000 gives 0 and fails. The field keeps the address with its prefix.
    u32 phys = floor & 0x1FFFFFFF;
    if (phys < 0x10000 || phys > 0x7FFFFF) fail(fmt::format("{}0x{:08X}", range, floor));
    o.overlay_region_floor = floor;
    o.overlay_region_floor_set = true;
}

// The single table is read first and the array after it, both into the same list, so a route in
// the array that repeats the single one is caught as a duplicate.
void read_warm_routes(RuntimeOptions& o, const toml::value& rt) {
    if (rt.contains("warm_cd_route")) {
        std::fputs("corvane: warning: [runtime.warm_cd_route] is deprecated; use [[runtime.warm_cd_routes]]\n", stderr);
        config_parse_warm_cd_route(o, toml::find(rt, "warm_cd_route"), "[runtime.warm_cd_route]");
    }
    if (!rt.contains("warm_cd_routes")) return;
    const toml::value& list = toml::find(rt, "warm_cd_routes");
    // An empty array is an error, unlike an absent key. The limit of 16 counts the array's entries
    // only.
    if (!list.is_array() || list.as_array().empty() || list.as_array().size() > 16)
        fail("[[runtime.warm_cd_routes]] must contain 1..16 routes");
    const auto& routes = list.as_array();
    for (size_t i = 0; i < routes.size(); ++i) {
        if (!routes[i].is_table()) fail("[[runtime.warm_cd_routes]] entries must be tables");
        // The index in the label starts at 0, so the second entry is reported as entry 1.
        config_parse_warm_cd_route(o, routes[i], fmt::format("[[runtime.warm_cd_routes]] entry {}", i));
    }
}

// Runs after the localization section, so a `language` key here has the last word.
void read_runtime(RuntimeOptions& o, const toml::value& rt, const fs::path& project_root) {
    read_string(rt, "language", &o.language);
    if (rt.contains("debug_port")) {
        s64 v = config_get_integer(rt, "debug_port");
        // Tested before narrowing to 16 bits, where 70000 would turn into port 4464.
        if (!config_in_range(v, 0, 65535)) fail(fmt::format("[runtime] debug_port out of range (0..65535): {}", v));
        o.debug_port = (u16)v;
        o.debug_port_set = true;
    }
    // The flag records that the file has the key, so a title equal to the default still counts as
    // chosen.
    o.window_title_set = read_string(rt, "window_title", &o.window_title);
    if (read_string(rt, "controller", &o.controller)) {
        // Folded before the comparison, so "DualShock" is accepted and stored as "dualshock".
        o.controller = config_lower_ascii(o.controller);
        if (o.controller != "digital" && o.controller != "dualshock")
            fail(fmt::format("[runtime] controller must be 'digital' or 'dualshock', got '{}'", o.controller));
        o.controller_set = true;
    }
    if (rt.contains("memcard_dir")) {
        // A relative directory is resolved against the project root here, unlike the capture
        // directory below, which is kept as written.
        o.memcard_dir = config_join_path(project_root, config_get_string(rt, "memcard_dir"));
        o.memcard_dir_set = true;
    }
    o.disc_speed_set = read_string(rt, "disc_speed", &o.disc_speed);
    if (rt.contains("instant_max_per_frame")) {
        s64 v = config_get_integer(rt, "instant_max_per_frame");
        if (!config_in_range(v, 1, 4096))
            fail(fmt::format("[runtime] instant_max_per_frame out of range (1..4096): {}", v));
        o.instant_max_per_frame = (u32)v;
        o.instant_max_per_frame_set = true;
    }
    read_warm_routes(o, rt);
    read_bool(rt, "fast_boot", &o.fast_boot);
    read_bool(rt, "openbios", &o.openbios);
    read_bool(rt, "bios_hle", &o.bios_hle);
    read_bool(rt, "bios_hle_keep_intro", &o.bios_hle_keep_intro);
    read_bool(rt, "hide_hidden_mod_features", &o.hide_hidden_mod_features);
    read_bool(rt, "hle_scheduler", &o.hle_scheduler);
    read_bool(rt, "overlay_cache", &o.overlay_cache);
    read_bool(rt, "overlay_capture_history", &o.overlay_capture_history);
    // Only text from the file is checked; the default is not passed through the check.
    if (read_string(rt, "overlay_capture_persist_dir", &o.overlay_capture_persist_dir))
        check_persist_dir(o.overlay_capture_persist_dir);
    o.turbo_loads_set = read_bool(rt, "turbo_loads", &o.turbo_loads);
    o.offer_turbo_loads_set = read_bool(rt, "offer_turbo_loads", &o.offer_turbo_loads);
    read_bool(rt, "turbo_audio_sink", &o.turbo_audio_sink);
    read_bool(rt, "idle_skip", &o.idle_skip);
    read_string(rt, "overlay_autocompile_cmd", &o.overlay_autocompile_cmd);
    // Judged by the resulting text and not by the key's presence: a command set to "" counts as
    // not set. The same holds for the second command.
    o.overlay_autocompile_cmd_set = !o.overlay_autocompile_cmd.empty();
    read_string(rt, "overlay_autocompile_cmd_tcc", &o.overlay_autocompile_cmd_tcc);
    o.overlay_autocompile_cmd_tcc_set = !o.overlay_autocompile_cmd_tcc.empty();
    read_string(rt, "overlay_backend", &o.overlay_backend);
    if (rt.contains("overlay_region_floor")) read_region_floor(o, rt);
    if (rt.contains("overlay_native_block"))
        o.overlay_native_blocks = config_get_hex_list(rt, "overlay_native_block", "runtime.overlay_native_block");
}

void read_quillon_timing(RuntimeOptions& o, const toml::value& q) {
    // Set for the section itself, so an empty [quillon_timing] table is enough.
    o.quillon_timing_set = true;
    if (read_string(q, "mode", &o.quillon_mode)) o.quillon_mode = config_lower_ascii(o.quillon_mode);
    if (q.contains("extra_early")) o.quillon_extra_early = config_read_quillon_timing_value(q, "extra_early");
    if (q.contains("extra_late")) o.quillon_extra_late = config_read_quillon_timing_value(q, "extra_late");
}

// `addr` and `value` are required; `size` and `mask` keep the defaults of `CycleScaleGate` when
// absent.
CycleScaleGate read_gate(const toml::value& e) {
    CycleScaleGate gate;
    gate.addr = config_read_gate_word(e, "addr");
    gate.value = config_read_gate_word(e, "value");
    if (e.contains("size")) gate.size = config_read_gate_word(e, "size");
    if (e.contains("mask")) gate.mask = config_read_gate_word(e, "mask");
    bool size_ok = gate.size == 1 || gate.size == 2 || gate.size == 4;
    // The size is tested first because `size - 1` serves as the alignment mask. With size 4 the
    // combined mask is 0x1F800003, so 0x80012342 fails on bit 1; with size 2 the mask is
    // 0x1F800001 and the same address passes. The upper bits keep the address below 8 MiB.
    if (!size_ok || (gate.addr & (0x1F800000u | (gate.size - 1))) != 0)
        fail("[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4");
    return gate;
}

void read_timing(RuntimeOptions& o, const toml::value& t) {
    if (t.contains("guest_cycle_scale")) {
        s64 v = config_get_integer(t, "guest_cycle_scale");
        if (!config_in_range(v, 1, 64)) fail("[timing] guest_cycle_scale must be 1..64");
        o.guest_cycle_scale = (u32)v;
    }
    read_bool(t, "guest_cycle_scale_gated", &o.guest_cycle_scale_gated);
    if (!t.contains("guest_cycle_scale_gate")) return;
    const toml::value& g = toml::find(t, "guest_cycle_scale_gate");
    // A single table is shorthand for a list of one predicate.
    if (!g.is_array()) {
        o.guest_cycle_scale_gates.push_back(read_gate(g));
        return;
    }
    // An empty array is allowed and adds no predicate.
    if (g.as_array().size() > 8) fail("[timing] guest_cycle_scale_gate: at most 8 predicates");
    for (const toml::value& e : g.as_array()) o.guest_cycle_scale_gates.push_back(read_gate(e));
}

void read_audio(RuntimeOptions& o, const toml::value& a) {
    if (a.contains("buffer_ms")) {
        s64 v = config_get_integer(a, "buffer_ms");
        if (!config_in_range(v, 30, 500)) fail(fmt::format("[audio] buffer_ms out of range (30..500): {}", v));
        o.audio_buffer_ms = (i32)v;
    }
    read_bool(a, "spu_hq", &o.spu_hq);
}

// Pad-mode keys, later ones overriding earlier ones for the same port.
void read_pad_modes(RuntimeOptions& o, const toml::value& c) {
    // Has no initial value: it is read only where `read_bool` returned true and has therefore
    // filled it.
    bool analog;
    // Mode 1 stands for analog and 2 for not analog. With `default_analog` true and `p2_analog`
    // false, port 1 ends up as 1 and port 2 as 2.
    if (read_bool(c, "default_analog", &analog)) o.p1_pad_mode = o.p2_pad_mode = analog ? 1 : 2;
    if (read_bool(c, "p1_analog", &analog)) o.p1_pad_mode = analog ? 1 : 2;
    if (read_bool(c, "p2_analog", &analog)) o.p2_pad_mode = analog ? 1 : 2;
    std::string mode;
    // Comes after the per-port analog keys, so `default_mode` replaces even an explicit
    // `p1_analog`; only `p1_mode` and `p2_mode` can override it.
    if (read_string(c, "default_mode", &mode)) o.p1_pad_mode = o.p2_pad_mode = config_parse_pad_mode(mode, 1);
    if (read_string(c, "p1_mode", &mode)) o.p1_pad_mode = config_parse_pad_mode(mode, 1);
    if (read_string(c, "p2_mode", &mode)) o.p2_pad_mode = config_parse_pad_mode(mode, 1);
    for (const char* key : {"default_analog", "p1_analog", "p2_analog", "default_mode", "p1_mode", "p2_mode"})
        if (c.contains(key)) o.pad_modes_set = true;
}

// Shared by both dead-zone keys; the upper limit is the largest positive value of a signed 16-bit
// number.
i32 read_stick_range(const toml::value& c, const char* key) {
    s64 v = config_get_integer(c, key);
    if (!config_in_range(v, 0, 32767)) fail(fmt::format("[controller] {} out of range (0..32767): {}", key, v));
    return (i32)v;
}

void read_controller(RuntimeOptions& o, const toml::value& c) {
    read_pad_modes(o, c);
    // A device counts as set only when the key is present and not empty, so "" means no choice.
    o.p1_device_set = read_string(c, "p1_device", &o.p1_device) && !o.p1_device.empty();
    o.p2_device_set = read_string(c, "p2_device", &o.p2_device) && !o.p2_device.empty();
    read_bool(c, "lock_mode", &o.lock_mode);
    read_bool(c, "lock_device", &o.lock_device);
    if (c.contains("deadzone")) {
        o.deadzone = read_stick_range(c, "deadzone");
        o.deadzone_set = true;
    }
    if (c.contains("multitap_port")) {
        s64 v = config_get_integer(c, "multitap_port");
        if (v != 1 && v != 2) fail(fmt::format("[controller] multitap_port must be 1 or 2, got {}", v));
        o.multitap_port = (i32)v;
        o.multitap_port_set = true;
    }
    o.multitap_set = read_bool(c, "multitap", &o.multitap);
    o.multitap_analog_set = read_bool(c, "multitap_analog", &o.multitap_analog);
    read_bool(c, "legacy_pad_config", &o.legacy_pad_config);
    // The button is read only together with a shortcut; a `direct_shortcut_button` standing alone
    // is ignored. The names are compared exactly, without folding case.
    if (read_string(c, "direct_shortcut", &o.direct_shortcut)) {
        const std::string& s = o.direct_shortcut;
        if (s != "rewind" && s != "save_state_menu" && s != "fast_forward" && s != "fast_forward_toggle")
            fail(fmt::format("[controller] direct_shortcut must be rewind, save_state_menu, fast_forward or "
                             "fast_forward_toggle, got '{}'",
                             s));
        if (!c.contains("direct_shortcut_button")) fail("[controller] direct_shortcut needs direct_shortcut_button");
        o.direct_shortcut_button = config_get_string(c, "direct_shortcut_button");
    }
    if (c.contains("anti_deadzone")) {
        o.anti_deadzone = read_stick_range(c, "anti_deadzone");
        o.anti_deadzone_set = true;
    }
}

}  // namespace

// Builds the route in a local record and appends it only after all checks, so a refused route
// leaves `out` as it was. `label` opens each message composed here, which lets both spellings of
// the section share this function.
void config_parse_warm_cd_route(RuntimeOptions& out, const toml::value& route, const std::string& label) {
    if (!route.contains("arm_lba") || !route.contains("lbas")) fail(label + " arm_lba and lbas are required");
    WarmCdRoute r;
    s64 arm = config_get_integer(route, "arm_lba");
    if (!config_in_range(arm, 0, 0x7FFFFFFF)) fail(fmt::format("{} arm_lba out of range: {}", label, arm));
    r.arm_lba = (i32)arm;
    const auto& lbas = toml::find(route, "lbas").as_array();
    // The lower limit also matters further down: the duplicate test calls `front()`, which needs a
    // non-empty list.
    if (lbas.empty() || lbas.size() > 64) fail(label + " lbas must contain 1..64 entries");
    for (const toml::value& e : lbas) {
        s64 lba = toml::get<std::int64_t>(e);
        if (!config_in_range(lba, 0, 0x7FFFFFFF)) fail(fmt::format("{} LBA out of range: {}", label, lba));
        r.lbas.push_back((i32)lba);
    }
    // Without this key the route keeps the default of `WarmCdRoute`; the value from [runtime] is
    // not copied in.
    if (route.contains("instant_max_per_frame")) {
        s64 v = config_get_integer(route, "instant_max_per_frame");
        if (!config_in_range(v, 1, 4096))
            fail(fmt::format("{} instant_max_per_frame out of range (1..4096): {}", label, v));
        r.instant_max_per_frame = (u32)v;
    }
    // A route is identified by its arm sector and first LBA alone. Arm 100 with 200, 201 collides
    // with arm 100 with 200, 300, but not with arm 100 with 201.
    for (const WarmCdRoute& other : out.warm_cd_routes)
        if (other.arm_lba == r.arm_lba && other.lbas.front() == r.lbas.front())
            fail(fmt::format("{} duplicates route arm {} / first LBA {}", label, r.arm_lba, r.lbas.front()));
    out.warm_cd_routes.push_back(std::move(r));
}

i32 config_read_quillon_timing_value(const toml::value& table, const char* key) {
    s64 v = config_get_integer(table, key);
    if (!config_in_range(v, 0, 60)) fail(fmt::format("[quillon_timing] {} out of range (0..60): {}", key, v));
    return (i32)v;
}

// The value is tested as a signed 64-bit number, so -1 is refused instead of wrapping to
// 0xFFFFFFFF, which is itself a valid word.
u32 config_read_gate_word(const toml::value& table, const char* key) {
    s64 v = config_get_integer(table, key);
    if (!config_in_range(v, 0, 0xFFFFFFFF))
        fail(fmt::format("[timing] guest_cycle_scale_gate: {} must be 0..0xFFFFFFFF", key));
    return (u32)v;
}

// Starts from defaults, so nothing previously held in `out` survives a successful call. The order
// of the sections matters twice: [runtime] must follow [localization] for the language, and with
// several faulty sections the first one read decides the message.
void config_read_runtime_options(RuntimeOptions& out, const toml::value& root, const fs::path& project_root) {
    RuntimeOptions o;   // committed to `out` only when every section passed
    if (root.contains("localization")) read_localization(o, toml::find(root, "localization"));
    if (root.contains("runtime")) read_runtime(o, toml::find(root, "runtime"), project_root);
    if (root.contains("quillon_timing")) read_quillon_timing(o, toml::find(root, "quillon_timing"));
    if (root.contains("timing")) read_timing(o, toml::find(root, "timing"));
    if (root.contains("video")) config_read_video_section(o, toml::find(root, "video"), project_root);
    if (root.contains("audio")) read_audio(o, toml::find(root, "audio"));
    if (root.contains("controller")) read_controller(o, toml::find(root, "controller"));
    out = std::move(o);
}
