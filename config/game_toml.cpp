// The game.toml loader: opening the file, [game], [netplay] and the
// translator inputs; the widescreen tables are read by widescreen_toml.cpp,
// the runtime option sections by runtime_options.cpp and video_options.cpp.
// Everything is read into a local record that only leaves on success.
#include <set>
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
    // Stays false when the executable could not be read; the address fields are then zeros that
    // `read_game` must not use.
    bool ok = false;
    u32 load_address = 0, entry_pc = 0, text_size = 0, stack_word = 0;
};

// Gives back `ok == false` instead of throwing, and drops the error text, because only the caller
// knows which absent keys have another fallback and which are fatal.
HeaderValues read_exe_header(const fs::path& exe_path) {
    HeaderValues h;
    std::string ignored_error;
    ExeImage image = exe_load_file(exe_path.string(), &ignored_error);
    if (!image.valid) return h;
    h.ok = true;
    h.entry_pc = exe_header_word(image.header, EXE_OFF_ENTRY_PC);
    h.load_address = exe_header_word(image.header, EXE_OFF_LOAD_ADDRESS);
    // Rounds up to the next multiple of 4096: 0x1234 becomes 0x2000, while 0x2000 stays as it is.
    h.text_size = (exe_header_word(image.header, EXE_OFF_TEXT_SIZE) + 4095u) & ~4095u;
    h.stack_word = exe_header_word(image.header, EXE_OFF_SAVED_SP);
    return h;
}

// Needs `cfg.project_root` to be set already, since the executable and disc paths are joined to
// it. `exe_text` receives the executable's path as written, before joining, for
// `read_recompiler_table` to derive a name from.
void read_game(const toml::value& root, const fs::path& file, GameConfig& cfg, std::string* exe_text) {
    // [game] wins when both blocks are present; [program] is then not looked at.
    const char* section = root.contains("game") ? "game" : root.contains("program") ? "program" : nullptr;
    if (!section) fail(fmt::format("{}: missing [game] (or [program]) block", file.string()));
    const toml::value& g = toml::find(root, section);

    cfg.name = config_get_string(g, "name");
    if (g.contains("id")) cfg.id = config_get_string(g, "id");
    if (g.contains("region")) cfg.region = config_get_string(g, "region");
    if (g.contains("players")) cfg.players = (i32)config_get_integer(g, "players");

    // `exe` takes precedence over `rom`, and one of them is required even when all the addresses
    // are given below.
    if (g.contains("exe")) *exe_text = config_get_string(g, "exe");
    else if (g.contains("rom")) *exe_text = config_get_string(g, "rom");
    else fail(fmt::format("{}: [game] missing 'exe' or 'rom' field", file.string()));
    cfg.exe_path = config_join_path(cfg.project_root, *exe_text);

    bool has_load = g.contains("load_address"), has_entry = g.contains("entry_pc");
    bool has_size = g.contains("text_size"), has_stack = g.contains("stack_base");
    HeaderValues h;
    // The executable is opened only when at least one of the four keys is absent, so a file that
    // states all four loads without its header being read. A key that is present overrides the
    // header's value.
    if (!(has_load && has_entry && has_size && has_stack)) h = read_exe_header(cfg.exe_path);

    if (has_load) cfg.load_address = config_get_hex(g, "load_address", "game.load_address");
    else if (h.ok) cfg.load_address = h.load_address;
    else fail("game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header");

    // The entry point has a last resort and so never fails here: without a key or a readable
    // header, it is taken to be the load address settled just above. That is why the load address
    // must be resolved first.
    if (has_entry) cfg.entry_pc = config_get_hex(g, "entry_pc", "game.entry_pc");
    else cfg.entry_pc = h.ok ? h.entry_pc : cfg.load_address;

    if (has_size) cfg.text_size = config_get_hex(g, "text_size", "game.text_size");
    else if (h.ok) cfg.text_size = h.text_size;
    else fail("game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header");

    // A zero stack word in the header counts as not given, so it leads to the default in the same
    // way as an unreadable header.
    if (has_stack) cfg.stack_base = config_get_hex(g, "stack_base", "game.stack_base");
    else if (h.ok && h.stack_word != 0) cfg.stack_base = h.stack_word;
    else cfg.stack_base = CONFIG_DEFAULT_STACK_BASE;

    // The list form hides the single form: with `discs` present, even empty, `disc` is ignored. A
    // lone `disc` becomes a list of one, so later code has one shape to handle, in the order
    // written.
    if (g.contains("discs")) {
        for (const std::string& d : config_get_string_list(g, "discs"))
            cfg.discs.push_back(config_join_path(cfg.project_root, d));
    } else if (g.contains("disc")) {
        cfg.discs.push_back(config_join_path(cfg.project_root, config_get_string(g, "disc")));
    }
    if (g.contains("disc_serials")) cfg.disc_serials = config_get_string_list(g, "disc_serials");
    // The separate flag keeps a checksum of 0 distinct from no checksum at all.
    if (g.contains("disc_crc")) {
        cfg.disc_crc_set = true;
        cfg.disc_crc = config_get_hex(g, "disc_crc", "game.disc_crc");
    }
    // Folded to lower case so that the letter case of the hex digits in the file does not matter
    // later.
    if (g.contains("disc_sha1")) cfg.disc_sha1 = config_lower_ascii(config_get_string(g, "disc_sha1"));
}

// An absent key and a key set to "" both give an empty string, so callers test for emptiness and
// cannot tell the two apart.
std::string lower_string_key(const toml::value& t, const char* key) {
    return t.contains(key) ? config_lower_ascii(config_get_string(t, key)) : std::string();
}

// Expects the final, lower-cased renderer name, so it has to run after both the list and the
// renderer key are read. An empty list passes with any renderer.
void check_width_sites(const std::vector<u32>& sites, const std::string& renderer) {
    if (sites.empty()) return;
    if (renderer != "projection") fail("[netplay] local_viewport_width_sites requires projection renderer");
    if (sites.size() > 16) fail("[netplay] local_viewport_width_sites supports at most 16 sites");
    for (size_t i = 0; i < sites.size(); ++i) {
        // Clears the segment bits and the two low bits: 0x80012340 becomes 0x00012340. Because the
        // mask hides misalignment, the low bits are tested on the original value in the next
        // check.
        u32 word = sites[i] & 0x1FFFFFFC;
        if ((sites[i] & 3) != 0 || word >= 0x800000)
            fail("[netplay] local_viewport_width_sites requires aligned main RAM addresses");
        // Compares the masked forms, so 0x80010000 and 0xA0010000 count as one address. The cap of
        // 16 sites keeps this pairwise scan to at most 120 comparisons.
        for (size_t j = 0; j < i; ++j)
            if ((sites[j] & 0x1FFFFFFC) == word) fail("[netplay] duplicate local_viewport_width_sites address");
    }
}

// An absent section leaves the defaults in place. `local_viewport` is read before the aspect,
// renderer and state keys because each of those is refused when it is empty.
void read_netplay(const toml::value& root, GameConfig& cfg) {
    if (!root.contains("netplay")) return;
    const toml::value& n = toml::find(root, "netplay");

    if (n.contains("content_negotiation")) cfg.content_negotiation = config_get_bool(n, "content_negotiation");
    if (n.contains("require_cue")) cfg.require_cue = config_get_bool(n, "require_cue");
    if (n.contains("required_tracks")) cfg.required_tracks = (i32)config_get_integer(n, "required_tracks");
    // Kept apart from the number so that a lead-out of 0 given in the file differs from one that
    // was left out.
    bool leadout_set = n.contains("required_leadout_lba");
    if (leadout_set) cfg.required_leadout_lba = (i32)config_get_integer(n, "required_leadout_lba");
    cfg.required_disc_fp = lower_string_key(n, "required_disc_fp");
    if (n.contains("required_disc_fps"))
        for (const std::string& fp : config_get_string_list(n, "required_disc_fps"))
            cfg.required_disc_fps.push_back(config_lower_ascii(fp));

    cfg.local_viewport = lower_string_key(n, "local_viewport");
    if (!cfg.local_viewport.empty() && cfg.local_viewport != "vertical_split")
        fail(fmt::format("[netplay] local_viewport must be \"vertical_split\", got '{}'", cfg.local_viewport));

    // `aspect` refers to the field in `cfg` itself, not to a copy, so the checks below look at
    // exactly what is stored.
    const std::string& aspect = cfg.local_viewport_aspect = lower_string_key(n, "local_viewport_aspect");
    // An aspect of "" passes as if absent, while any other text must be one of the four names and
    // needs a viewport.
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

    // Stricter than the aspect key: when present it must hold one of the two names, so "" is
    // refused. When absent, the default in `cfg` stands.
    if (n.contains("local_viewport_renderer")) {
        cfg.local_viewport_renderer = config_lower_ascii(config_get_string(n, "local_viewport_renderer"));
        if (cfg.local_viewport_renderer != "native_wide" && cfg.local_viewport_renderer != "projection")
            fail(fmt::format("[netplay] local_viewport_renderer must be \"native_wide\" or \"projection\", got '{}'",
                             cfg.local_viewport_renderer));
        if (cfg.local_viewport.empty()) fail("[netplay] local_viewport_renderer requires local_viewport");
    }
    // Placed outside the block above so that it also runs without a renderer key; a non-empty site
    // list is then judged against the default renderer.
    check_width_sites(cfg.local_viewport_width_sites, cfg.local_viewport_renderer);

    bool has_addr = n.contains("local_viewport_state_addr");
    // Comparing the two presence flags catches either key standing alone; after this line, testing
    // `has_addr` covers both.
    if (has_addr != n.contains("local_viewport_state_values"))
        fail("[netplay] local_viewport_state_addr and local_viewport_state_values must be set together");
    // Both keys are present here, and the values must name at least one state.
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

// `id`, `address`, `expected` and `replacement` are read unconditionally; only `note` may be left
// out. Uniqueness is left to `read_patches`, which sees the whole list.
RecompilerPatch read_patch(const toml::value& e, const std::string& file) {
    RecompilerPatch p;
    p.id = config_get_string(e, "id");
    p.address = config_get_hex(e, "address", "recompiler.patch.address");
    p.expected = config_get_hex(e, "expected", "recompiler.patch.expected");
    p.replacement = config_get_hex(e, "replacement", "recompiler.patch.replacement");
    if (e.contains("note")) p.note = config_get_string(e, "note");
    // Checked before the alignment because that message identifies the patch by its id.
    if (p.id.empty()) fail("recompiler.patch.id must not be empty");
    // Instructions are four bytes wide, so the two low bits must be zero: 0x80010004 passes and
    // 0x80010006 fails.
    if (p.address & 3)
        fail(fmt::format("{}: recompiler patch '{}' address 0x{:08X} is not instruction-aligned", file, p.id,
                         p.address));
    return p;
}

// Patch ids are unique byte for byte; addresses are unique by physical form
// (the KUSEG, KSEG0 and KSEG1 names of one word are one site).
void read_patches(const toml::value& r, const std::string& file, std::vector<RecompilerPatch>* out) {
    // Both sets live for one call only, so uniqueness holds within the list being read; entries
    // already in `out` are not consulted.
    std::set<std::string> ids;
    std::set<u32> physical;
    for (const toml::value& e : toml::find(r, "patch").as_array()) {
        RecompilerPatch p = read_patch(e, file);
        if (!ids.insert(p.id).second) fail(fmt::format("{}: duplicate [[recompiler.patch]] id '{}'", file, p.id));
        // For example, 0x80010000 and 0xA0010000 both reduce to 0x00010000, so the second is
        // refused. The patch itself keeps the address as written.
        const u32 phys = p.address & 0x1FFFFFFF;
        if (!physical.insert(phys).second)
            fail(fmt::format("{}: duplicate [[recompiler.patch]] physical address 0x{:08X} (KUSEG/KSEG aliases are "
                             "one site)",
                             file, phys));
        out->push_back(std::move(p));
    }
}

// Uses `cfg.config_path` for messages and `cfg.project_root` for joining, so both must be set
// before the call. `seeds` is the one mandatory key; the other keys have a default or stay unset.
void read_recompiler_table(GameConfig& cfg, const toml::value& root, const std::string& exe_text) {
    const std::string file = cfg.config_path.string();
    if (!root.contains("recompiler")) fail(fmt::format("{}: missing [recompiler] block", file));
    const toml::value& r = toml::find(root, "recompiler");
    if (!r.contains("seeds")) fail(fmt::format("{}: [recompiler] missing 'seeds' field", file));
    cfg.seeds_path = config_join_path(cfg.project_root, config_get_string(r, "seeds"));
    if (r.contains("bios_thunks"))
        cfg.bios_thunks_path = config_join_path(cfg.project_root, config_get_string(r, "bios_thunks"));
    if (r.contains("bios_config"))
        cfg.bios_config_path = config_join_path(cfg.project_root, config_get_string(r, "bios_config"));
    cfg.out_dir = config_join_path(cfg.project_root, r.contains("out_dir") ? config_get_string(r, "out_dir") : "generated");
    if (r.contains("strict")) cfg.strict = config_get_bool(r, "strict");
    if (r.contains("discovery")) cfg.discovery = config_get_string(r, "discovery");
    // Runs whether or not the key was given, so the default in `GameConfig` must itself be one of
    // these two names. The comparison is exact: "Reachable" is refused because the text is not
    // folded to lower case.
    if (cfg.discovery != "whole-image" && cfg.discovery != "reachable")
        fail(fmt::format("{}: [recompiler].discovery must be 'whole-image' or 'reachable'", file));
    // The fallback drops the directories first, so "disc/GAME.EXE" reaches the extension helper as
    // "GAME.EXE".
    cfg.out_stem = r.contains("out_stem") ? config_get_string(r, "out_stem")
                                          : config_strip_image_extension(fs::path(exe_text).filename().string());
    if (r.contains("patch")) read_patches(r, file, &cfg.patches);
}

// Each site is checked before the next is read: at most 0xBFFFFFFF, word
// aligned, physical form below 8 MiB.
void read_mod_instruction_sites(const toml::value& r, std::vector<u32>* out) {
    for (const toml::value& v : toml::find(r, "mod_instruction_sites").as_array()) {
        u32 site = config_parse_hex_field(toml::get<std::string>(v), "recompiler.mod_instruction_sites");
        // The mask combines the alignment bits (0x3) with the address bits from 8 MiB upwards
        // (0x1F800000). 0x80012340 gives 0 and passes; 0x80800000 leaves 0x00800000 and 0x80012342
        // leaves 2, so both fail. The segment bits are outside the mask, which is why the upper
        // bound is tested separately.
        if (site > 0xBFFFFFFF || (site & 0x1F800003) != 0) fail("mod instruction site must be aligned main RAM");
        out->push_back(site);
    }
}

// Looks up [recompiler] without testing for it, so it relies on `read_recompiler_table` having
// already refused a file that lacks the section.
void read_site_lists(GameConfig& cfg, const toml::value& root) {
    const toml::value& r = toml::find(root, "recompiler");
    // This list sits in a top-level section of its own, and both the section and its key are
    // optional.
    if (root.contains("data_shards")) {
        const toml::value& d = toml::find(root, "data_shards");
        if (d.contains("funcs")) cfg.data_shard_funcs = config_get_hex_list(d, "funcs", "data_shards.funcs");
    }
    if (r.contains("mod_instruction_sites")) read_mod_instruction_sites(r, &cfg.mod_instruction_sites);
    if (r.contains("mod_function_entry_funcs"))
        cfg.mod_function_entry_funcs =
            config_get_hex_list(r, "mod_function_entry_funcs", "recompiler.mod_function_entry_funcs");
    if (r.contains("hot_funcs")) cfg.hot_funcs = config_get_hex_list(r, "hot_funcs", "recompiler.hot_funcs");
    if (r.contains("load_charge_batch")) cfg.load_charge_batch = config_get_bool(r, "load_charge_batch");
    if (r.contains("load_charge_batch_funcs"))
        cfg.load_charge_batch_funcs =
            config_get_hex_list(r, "load_charge_batch_funcs", "recompiler.load_charge_batch_funcs");
    // Must follow the reading of `hot_funcs`. When batching is on, an absent list and an empty one
    // both fall back to the hot functions, while a list with entries is kept as given.
    if (cfg.load_charge_batch && cfg.load_charge_batch_funcs.empty()) cfg.load_charge_batch_funcs = cfg.hot_funcs;
}

// All five addresses or none; without them the event-horizon keys are not
// even read.
void read_vsync_query(GameConfig& cfg, const toml::value& root) {
    if (!root.contains("load_accel")) return;
    const toml::value& la = toml::find(root, "load_accel");
    if (!la.contains("vsync_query")) return;
    const toml::value& q = toml::find(la, "vsync_query");
    static const char* const keys[] = {"func", "counter_addr", "gpustat_ptr_addr", "timer1_ptr_addr",
                                       "timer1_cache_addr"};
    // Zero keys present means the feature is unused and five means it is complete; one to four is
    // an error.
    int present = 0;
    for (const char* k : keys) present += q.contains(k) ? 1 : 0;
    if (present == 0) return;
    if (present != 5)
        fail(fmt::format("{}: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and "
                         "timer1_cache_addr must be set together",
                         cfg.config_path.string()));
    // Runs parallel to `keys`: entry i of one belongs to entry i of the other. Reordering only one
    // of them would store addresses in the wrong fields without any error.
    u32* fields[] = {&cfg.vsync_query_func, &cfg.vsync_query_counter_addr, &cfg.vsync_query_gpustat_ptr_addr,
                     &cfg.vsync_query_timer1_ptr_addr, &cfg.vsync_query_timer1_cache_addr};
    for (int i = 0; i < 5; ++i)
        *fields[i] = config_get_hex(q, keys[i], std::string("load_accel.vsync_query.") + keys[i]);
    // These three stay optional even when the five addresses are set.
    if (q.contains("event_horizon_sites"))
        cfg.event_horizon_sites =
            config_get_hex_list(q, "event_horizon_sites", "load_accel.vsync_query.event_horizon_sites");
    if (q.contains("event_horizon_extra_sites"))
        cfg.event_horizon_extra_sites =
            config_get_hex_list(q, "event_horizon_extra_sites", "load_accel.vsync_query.event_horizon_extra_sites");
    if (q.contains("event_horizon_any")) cfg.event_horizon_any = config_get_bool(q, "event_horizon_any");
}

}  // namespace

// Writes straight into `cfg`, so an exception can leave it partly filled; a caller that needs all
// or nothing must pass a scratch record, as `config_load_game_toml` does. The recompiler table
// goes first because the site lists depend on its section check.
void config_read_recompiler_sections(GameConfig& cfg, const toml::value& root, const std::string& exe_text) {
    read_recompiler_table(cfg, root, exe_text);
    if (root.contains("video")) {
        // Takes just this one key from [video]; the section is read again for the runtime options.
        const toml::value& v = toml::find(root, "video");
        if (v.contains("offer_vulkan")) cfg.offer_vulkan = config_get_bool(v, "offer_vulkan");
    }
    read_site_lists(cfg, root);
    read_vsync_query(cfg, root);
}

// Any failure leaves by exception, so the caller receives a complete configuration or none.
GameConfig config_load_game_toml(const fs::path& path) {
    GameConfig cfg;
    // Also fills `cfg.config_path`, which the project root below is derived from and which the
    // later error messages quote.
    toml::value root = config_parse_toml_file(path, "game config not found: ", &cfg.config_path);
    cfg.project_root = config_find_project_root(cfg.config_path);
    std::string exe_text;   // as written: the default output stem of the translator inputs derives from it
    read_game(root, cfg.config_path, cfg, &exe_text);
    read_netplay(root, cfg);
    config_read_recompiler_sections(cfg, root, exe_text);
    config_read_widescreen_sections(cfg, root);
    // The runtime options come after every game section and before the
    // draw-distance clamps, which decides the message of a file with faults
    // in both.
    config_read_runtime_options(cfg.runtime, root, cfg.project_root);
    config_read_draw_distance_clamps(cfg, root);
    return cfg;
}
