// TOML access shared by the configuration loaders. Including the TOML
// library is expensive to compile: only the loader sources include this.
//
// Conventions: a key is looked up with `contains` first; a present key is
// read with the strict typed access of its kind, so a value of another TOML
// type fails with the library's type error and a required key that is
// missing fails with the library's key-not-found error.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include <toml.hpp>

#include "config/runtime_options.h"
#include "platform/types.h"

struct GameConfig;

// Parses the TOML file at `path` (made absolute into `*absolute`). A missing
// path throws "<not_found_prefix><absolute path>"; a syntax error throws
// "TOML syntax error in <path>: <library text>", and so does a file that is
// not UTF-8, before the library sees it.
toml::value config_parse_toml_file(const std::filesystem::path& path, const char* not_found_prefix,
                                   std::filesystem::path* absolute);

// Parses TOML text held in memory, with the same checks and messages as a
// file ("TOML syntax error in <shown>: ..."); `name` is the short source
// name the library keeps.
toml::value config_parse_toml_text(const std::string& bytes, const std::string& name, const std::string& shown);

// Typed reads of a present key (library errors otherwise).
std::string config_get_string(const toml::value& table, const char* key);
bool config_get_bool(const toml::value& table, const char* key);
s64 config_get_integer(const toml::value& table, const char* key);
std::vector<std::string> config_get_string_list(const toml::value& table, const char* key);
u32 config_get_hex(const toml::value& table, const char* key, const std::string& field);
std::vector<u32> config_get_hex_list(const toml::value& table, const char* key, const std::string& field);

// A float, or an integer converted to double, of a present key.
double config_read_floating(const toml::value& table, const char* key);

// True when `v - lo` (unsigned) is at most `hi - lo`: one test that also
// refuses values below `lo`.
inline bool config_in_range(s64 v, s64 lo, s64 hi) { return (u64)v - (u64)lo <= (u64)hi - (u64)lo; }

// The runtime option sections of game.toml into `out` (left untouched when
// a check throws).
void config_read_runtime_options(RuntimeOptions& out, const toml::value& root,
                                 const std::filesystem::path& project_root);
void config_parse_warm_cd_route(RuntimeOptions& out, const toml::value& route, const std::string& label);
void config_read_video_section(RuntimeOptions& out, const toml::value& video,
                               const std::filesystem::path& project_root);
i32 config_read_quillon_timing_value(const toml::value& table, const char* key);
u32 config_read_gate_word(const toml::value& table, const char* key);

// The game.toml sections after [netplay], in load order: the translator
// inputs ([recompiler], [video] offer_vulkan, [data_shards],
// [load_accel.vsync_query]); the widescreen tables ([widescreen], its cull,
// aspect-cone, bg2d, backdrop and dome tables); and, after the runtime
// options, [[draw_distance.clamp]]. `exe_text` is [game] exe (or rom) as
// written.
void config_read_recompiler_sections(GameConfig& cfg, const toml::value& root, const std::string& exe_text);
void config_read_widescreen_sections(GameConfig& cfg, const toml::value& root);
void config_read_draw_distance_clamps(GameConfig& cfg, const toml::value& root);

// Appends the hex strings of `key` (when present) to `list`, under the field
// name "widescreen.cull.<key>".
void config_read_cull_site_list(const toml::value& table, const char* key, std::vector<u32>& list);
// A hex field "widescreen.bg2d.<key>", 0 when absent.
u32 config_read_bg2d_address(const toml::value& table, const char* key);
// An integer in 1..4294967295, `fallback` when absent.
u32 config_read_bg2d_positive(const toml::value& table, const char* key, u32 fallback);
// Exactly three hex strings "widescreen.cull.aspect_cone.<key>" (required).
void config_read_aspect_cone_triple(const toml::value& table, const std::string& file, const char* key, u32 out[3]);
// A site's register index 0..31, `fallback` when the site does not give it.
u32 config_read_site_register(const toml::value& site, const std::string& file, const char* key, u32 fallback);
