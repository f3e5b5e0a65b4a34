/*
 * Turns a TOML description of a BIOS image into a filled BiosProfile, or throws at the first
 * problem, so a caller gets a complete profile or none. Loading runs in a fixed order: parse the
 * file, find the project root, then read the program block, the optional image block and the
 * recompiler block. The config path and project root are set first because the later readers build
 * their error messages and absolute paths from them. Optional keys are tested before they are
 * read, so an absent one leaves the struct's default in place.
 */
#include "config/bios_profile.h"

#include <stdexcept>

#include <fmt/format.h>

#include "config/config_toml.h"
#include "config/config_values.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

// Lets callers loop over an optional array of tables without a presence test, since an absent key
// yields an empty array. The result refers into `t` when the key exists, so `t` must outlive the
// loop.
const toml::array& table_list(const toml::value& t, const char* key) {
    // Static because a reference to it is returned; a local array would be gone by the time the
    // caller iterates.
    static const toml::array none;
    return t.contains(key) ? toml::find(t, key).as_array() : none;
}

// [program] wins when both blocks exist, and 'rom' wins over 'exe'. `image_text` receives the
// image path as written, before it is joined to the project root, because read_recompiler may
// derive the output stem from it.
void read_program(BiosProfile& p, const toml::value& root, std::string* image_text) {
    const std::string file = p.config_path.string();
    const char* section = root.contains("program") ? "program" : root.contains("game") ? "game" : nullptr;
    if (!section) fail(fmt::format("{}: missing [program] (or [game]) block", file));
    const toml::value& g = toml::find(root, section);
    p.name = config_get_string(g, "name");
    if (g.contains("id")) p.id = config_get_string(g, "id");
    if (g.contains("rom")) *image_text = config_get_string(g, "rom");
    else if (g.contains("exe")) *image_text = config_get_string(g, "exe");
    else fail(fmt::format("{}: [program] missing 'rom' or 'exe' field", file));
    p.rom_path = config_join_path(p.project_root, *image_text);
    p.load_address = config_get_hex(g, "load_address", "program.load_address");
    // The fallback uses load_address, so that field has to be read first.
    p.entry_pc = g.contains("entry_pc") ? config_get_hex(g, "entry_pc", "program.entry_pc") : p.load_address;
    p.text_size = config_get_hex(g, "text_size", "program.text_size");
}

void read_address_model(BiosProfile& p, const toml::value& model) {
    const std::string file = p.config_path.string();
    if (model.contains("normalize_mask")) {
        p.normalize_mask = config_get_hex(model, "normalize_mask", "address_model.normalize_mask");
        // The one accepted value is also the struct's default, so the key can confirm the mask but
        // not change it. The mask clears the top three address bits: 0x80010000 and 0xA0010000
        // both become 0x00010000.
        if (p.normalize_mask != 0x1FFFFFFF) fail(fmt::format("{}: address_model.normalize_mask must be 0x1FFFFFFF", file));
    }
    for (const toml::value& e : table_list(model, "copy")) {
        // A fresh region per entry keeps optional values from leaking from one entry into the
        // next.
        BiosCopyRegion c;
        if (e.contains("name")) c.name = config_get_string(e, "name");
        c.rom_lo = config_get_hex(e, "rom_lo", "address_model.copy.rom_lo");
        c.rom_hi = config_get_hex(e, "rom_hi", "address_model.copy.rom_hi");
        c.ram_lo = config_get_hex(e, "ram_lo", "address_model.copy.ram_lo");
        c.runtime_base = config_get_hex(e, "runtime_base", "address_model.copy.runtime_base");
        if (e.contains("dispatch_key")) c.dispatch_key = config_get_string(e, "dispatch_key");
        // There is no default here: an entry without dispatch_key still holds an empty string and
        // is refused as well, which makes the key mandatory.
        if (c.dispatch_key != "ram" && c.dispatch_key != "rom")
            fail(fmt::format("{}: address_model.copy '{}': dispatch_key must be \"ram\" or \"rom\", got '{}'", file,
                             c.name, c.dispatch_key));
        if (e.contains("kernel_bless")) c.kernel_bless = config_get_bool(e, "kernel_bless");
        p.copies.push_back(std::move(c));
    }
}

void read_recompiler(BiosProfile& p, const toml::value& root, const std::string& image_text) {
    const std::string file = p.config_path.string();
    if (!root.contains("recompiler")) fail(fmt::format("{}: missing [recompiler] block", file));
    const toml::value& r = toml::find(root, "recompiler");
    if (!r.contains("seeds")) fail(fmt::format("{}: [recompiler] missing 'seeds' field", file));
    p.seeds_path = config_join_path(p.project_root, config_get_string(r, "seeds"));
    p.out_dir = config_join_path(p.project_root, r.contains("out_dir") ? config_get_string(r, "out_dir") : "generated");
    if (r.contains("strict")) p.strict = config_get_bool(r, "strict");
    // Without out_stem the name comes from the image's file name alone: "bios/x.bin" passes
    // "x.bin" to the extension stripper.
    p.out_stem = r.contains("out_stem") ? config_get_string(r, "out_stem")
                                        : config_strip_image_extension(fs::path(image_text).filename().string());
    for (const toml::value& e : table_list(r, "bios_vectors")) {
        BiosVector v;
        v.ram_addr = config_get_hex(e, "ram_addr", "bios_vectors.ram_addr");
        v.index_reg = (i32)config_get_integer(e, "index_reg");
        v.table_rom_addr = config_get_hex(e, "table_rom_addr", "bios_vectors.table_rom_addr");
        v.table_count = (i32)config_get_integer(e, "table_count");
        if (e.contains("table_ram_addr")) v.table_ram_addr = config_get_hex(e, "table_ram_addr", "bios_vectors.table_ram_addr");
        p.bios_vectors.push_back(v);
    }
    for (const toml::value& e : table_list(r, "bios_aliases"))
        p.bios_aliases.push_back({config_get_hex(e, "ram_addr", "bios_aliases.ram_addr"),
                                  config_get_hex(e, "target_key", "bios_aliases.target_key")});
    if (r.contains("address_model")) read_address_model(p, toml::find(r, "address_model"));
    for (const toml::value& e : table_list(r, "install_slots")) {
        BiosInstallSlot s;
        s.ram_addr = config_get_hex(e, "ram_addr", "install_slots.ram_addr");
        // An entry with just ram_addr is valid: it keeps a len of 16 and a resume of "jalr", which
        // passes the check below.
        if (e.contains("len")) s.len = config_get_hex(e, "len", "install_slots.len");
        if (e.contains("resume")) s.resume = config_get_string(e, "resume");
        if (s.resume != "jalr" && s.resume != "fallthrough" && s.resume != "none")
            fail(fmt::format("{}: install_slots 0x{:08X}: resume must be \"jalr\", \"fallthrough\" or \"none\", got "
                             "'{}'",
                             file, s.ram_addr, s.resume));
        p.install_slots.push_back(std::move(s));
    }
    // The two exports are independent; whichever is absent stays 0.
    if (r.contains("runtime_exports")) {
        const toml::value& x = toml::find(r, "runtime_exports");
        if (x.contains("shell_entry_phys"))
            p.shell_entry_phys = config_get_hex(x, "shell_entry_phys", "runtime_exports.shell_entry_phys");
        if (x.contains("deliver_event_ret"))
            p.deliver_event_ret = config_get_hex(x, "deliver_event_ret", "runtime_exports.deliver_event_ret");
    }
}

}  // namespace

BiosProfile config_load_bios_profile(const fs::path& path) {
    BiosProfile p;
    // Also stores the absolute path in p.config_path, which the next line and the error messages
    // need.
    toml::value root = config_parse_toml_file(path, "config file not found: ", &p.config_path);
    p.project_root = config_find_project_root(p.config_path);
    // Refused before any field is read, so a file with runtime options gets this explanation
    // instead of a complaint about a missing block.
    if (root.contains("runtime"))
        fail(fmt::format("{}: a BIOS profile has no [runtime] block — it describes an image, not a preference. "
                         "Runtime options belong in game.toml / settings.toml. (The BIOS-dependent HLE gating is "
                         "expressed by [recompiler.runtime_exports]: shell_entry_phys enables the boot-skip, "
                         "deliver_event_ret enables the kernel-call HLE tier.)",
                         p.config_path.string()));
    std::string image_text;
    read_program(p, root, &image_text);
    if (root.contains("image")) {
        const toml::value& img = toml::find(root, "image");
        // The hash is only recorded here; the image itself is not opened or compared.
        if (img.contains("sha256")) p.sha256 = config_get_string(img, "sha256");
        if (img.contains("redistributable")) p.redistributable = config_get_bool(img, "redistributable");
    }
    read_recompiler(p, root, image_text);
    return p;
}
