// The game.toml loader: opening the file, [game] and [netplay]; the runtime
// option sections are read by runtime_options.cpp and video_options.cpp.
// Everything is read into a local record that only leaves on success.
#include <stdexcept>

#include <fmt/format.h>

#include "config/config_toml.h"
#include "config/config_values.h"
#include "config/game_config.h"
#include "core/boot/exe_image.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

// What the executable's header says, for keys the file leaves out.
struct HeaderValues {
    bool ok = false;
    u32 load_address = 0, entry_pc = 0, text_size = 0, stack_word = 0;
};

HeaderValues read_exe_header(const fs::path& exe_path) {
    HeaderValues h;
    std::string ignored_error;
    ExeImage image = exe_load_file(exe_path.string(), &ignored_error);
    if (!image.valid) return h;
    h.ok = true;
    h.entry_pc = exe_header_word(image.header, EXE_OFF_ENTRY_PC);
    h.load_address = exe_header_word(image.header, EXE_OFF_LOAD_ADDRESS);
    h.text_size = (exe_header_word(image.header, EXE_OFF_TEXT_SIZE) + 4095u) & ~4095u;
    h.stack_word = exe_header_word(image.header, EXE_OFF_SAVED_SP);
    return h;
}

void read_game(const toml::value& root, const fs::path& file, GameConfig& cfg, std::string* exe_text) {
    const char* section = root.contains("game") ? "game" : root.contains("program") ? "program" : nullptr;
    if (!section) fail(fmt::format("{}: missing [game] (or [program]) block", file.string()));
    const toml::value& g = toml::find(root, section);

    cfg.name = config_get_string(g, "name");
    if (g.contains("id")) cfg.id = config_get_string(g, "id");
    if (g.contains("region")) cfg.region = config_get_string(g, "region");
    if (g.contains("players")) cfg.players = (i32)config_get_integer(g, "players");

    if (g.contains("exe")) *exe_text = config_get_string(g, "exe");
    else if (g.contains("rom")) *exe_text = config_get_string(g, "rom");
    else fail(fmt::format("{}: [game] missing 'exe' or 'rom' field", file.string()));
    cfg.exe_path = config_join_path(cfg.project_root, *exe_text);

    bool has_load = g.contains("load_address"), has_entry = g.contains("entry_pc");
    bool has_size = g.contains("text_size"), has_stack = g.contains("stack_base");
    HeaderValues h;
    if (!(has_load && has_entry && has_size && has_stack)) h = read_exe_header(cfg.exe_path);

    if (has_load) cfg.load_address = config_get_hex(g, "load_address", "game.load_address");
    else if (h.ok) cfg.load_address = h.load_address;
    else fail("game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header");

    if (has_entry) cfg.entry_pc = config_get_hex(g, "entry_pc", "game.entry_pc");
    else cfg.entry_pc = h.ok ? h.entry_pc : cfg.load_address;

    if (has_size) cfg.text_size = config_get_hex(g, "text_size", "game.text_size");
    else if (h.ok) cfg.text_size = h.text_size;
    else fail("game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header");

    if (has_stack) cfg.stack_base = config_get_hex(g, "stack_base", "game.stack_base");
    else if (h.ok && h.stack_word != 0) cfg.stack_base = h.stack_word;
    else cfg.stack_base = CONFIG_DEFAULT_STACK_BASE;

    if (g.contains("discs")) {
        for (const std::string& d : config_get_string_list(g, "discs"))
            cfg.discs.push_back(config_join_path(cfg.project_root, d));
    } else if (g.contains("disc")) {
        cfg.discs.push_back(config_join_path(cfg.project_root, config_get_string(g, "disc")));
    }
    if (g.contains("disc_serials")) cfg.disc_serials = config_get_string_list(g, "disc_serials");
    if (g.contains("disc_crc")) {
        cfg.disc_crc_set = true;
        cfg.disc_crc = config_get_hex(g, "disc_crc", "game.disc_crc");
    }
    if (g.contains("disc_sha1")) cfg.disc_sha1 = config_lower_ascii(config_get_string(g, "disc_sha1"));
}

std::string lower_string_key(const toml::value& t, const char* key) {
    return t.contains(key) ? config_lower_ascii(config_get_string(t, key)) : std::string();
}

void check_width_sites(const std::vector<u32>& sites, const std::string& renderer) {
    if (sites.empty()) return;
    if (renderer != "projection") fail("[netplay] local_viewport_width_sites requires projection renderer");
    if (sites.size() > 16) fail("[netplay] local_viewport_width_sites supports at most 16 sites");
    for (size_t i = 0; i < sites.size(); ++i) {
        u32 word = sites[i] & 0x1FFFFFFC;
        if ((sites[i] & 3) != 0 || word >= 0x800000)
            fail("[netplay] local_viewport_width_sites requires aligned main RAM addresses");
        for (size_t j = 0; j < i; ++j)
            if ((sites[j] & 0x1FFFFFFC) == word) fail("[netplay] duplicate local_viewport_width_sites address");
    }
}

void read_netplay(const toml::value& root, GameConfig& cfg) {
    if (!root.contains("netplay")) return;
    const toml::value& n = toml::find(root, "netplay");

    if (n.contains("content_negotiation")) cfg.content_negotiation = config_get_bool(n, "content_negotiation");
    if (n.contains("require_cue")) cfg.require_cue = config_get_bool(n, "require_cue");
    if (n.contains("required_tracks")) cfg.required_tracks = (i32)config_get_integer(n, "required_tracks");
    bool leadout_set = n.contains("required_leadout_lba");
    if (leadout_set) cfg.required_leadout_lba = (i32)config_get_integer(n, "required_leadout_lba");
    cfg.required_disc_fp = lower_string_key(n, "required_disc_fp");
    if (n.contains("required_disc_fps"))
        for (const std::string& fp : config_get_string_list(n, "required_disc_fps"))
            cfg.required_disc_fps.push_back(config_lower_ascii(fp));

    cfg.local_viewport = lower_string_key(n, "local_viewport");
    if (!cfg.local_viewport.empty() && cfg.local_viewport != "vertical_split")
        fail(fmt::format("[netplay] local_viewport must be \"vertical_split\", got '{}'", cfg.local_viewport));

    const std::string& aspect = cfg.local_viewport_aspect = lower_string_key(n, "local_viewport_aspect");
    if (!aspect.empty()) {
        if (aspect != "16:9" && aspect != "21:9" && aspect != "fixed" && aspect != "adaptive")
            fail(fmt::format("[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", \"fixed\", or \"adaptive\", "
                             "got '{}'",
                             aspect));
        if (cfg.local_viewport.empty()) fail("[netplay] local_viewport_aspect requires local_viewport");
    }

    if (n.contains("local_viewport_width_sites"))
        cfg.local_viewport_width_sites =
            config_get_hex_list(n, "local_viewport_width_sites", "netplay.local_viewport_width_sites");

    if (n.contains("local_viewport_renderer")) {
        cfg.local_viewport_renderer = config_lower_ascii(config_get_string(n, "local_viewport_renderer"));
        if (cfg.local_viewport_renderer != "native_wide" && cfg.local_viewport_renderer != "projection")
            fail(fmt::format("[netplay] local_viewport_renderer must be \"native_wide\" or \"projection\", got '{}'",
                             cfg.local_viewport_renderer));
        if (cfg.local_viewport.empty()) fail("[netplay] local_viewport_renderer requires local_viewport");
    }
    check_width_sites(cfg.local_viewport_width_sites, cfg.local_viewport_renderer);

    bool has_addr = n.contains("local_viewport_state_addr");
    if (has_addr != n.contains("local_viewport_state_values"))
        fail("[netplay] local_viewport_state_addr and local_viewport_state_values must be set together");
    if (has_addr) {
        if (cfg.local_viewport.empty()) fail("[netplay] local_viewport_state_addr requires local_viewport");
        cfg.local_viewport_state_addr =
            config_get_hex(n, "local_viewport_state_addr", "netplay.local_viewport_state_addr");
        cfg.local_viewport_state_values =
            config_get_hex_list(n, "local_viewport_state_values", "netplay.local_viewport_state_values");
        if (cfg.local_viewport_state_values.empty()) fail("[netplay] local_viewport_state_values must not be empty");
    }
    cfg.required_leadout_lba_set = leadout_set;
}

}  // namespace

GameConfig config_load_game_toml(const fs::path& path) {
    GameConfig cfg;
    toml::value root = config_parse_toml_file(path, "game config not found: ", &cfg.config_path);
    cfg.project_root = config_find_project_root(cfg.config_path);
    std::string exe_text;   // as written: the default output stem of the translator inputs derives from it
    read_game(root, cfg.config_path, cfg, &exe_text);
    read_netplay(root, cfg);
    config_read_runtime_options(cfg.runtime, root, cfg.project_root);
    return cfg;
}
