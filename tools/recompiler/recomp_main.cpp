/*
 * Turns a command line into translated C or C++ output, for the BIOS translator and the game
 * translator alike. The options are collected in one Args, which a BIOS profile or a game.toml
 * then completes, and a flag beside an option records that the command line has already settled
 * it. From there one of two paths runs: an image file is loaded, patched and translated, or a
 * captured RAM region is translated into a single native module. Both paths gather seed addresses
 * first, because discovery starts from them, then emit from the discovered program and write the
 * output last. Errors travel up as false plus a message, and are printed where they become an exit
 * code: 2 for a bad command line, 1 for a failed translation.
 */
#include "tools/recompiler/recomp_main.h"

#include <cstdio>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "config/bios_profile.h"
#include "config/game_config.h"
#include "core/abi/native_abi.h"
#include "platform/hash_sha256.h"
#include "tools/recompiler/discover.h"
#include "tools/recompiler/emit.h"
#include "tools/recompiler/output.h"

namespace recomp {
namespace {

// The word at address must equal expected before replacement is written, so a patch made for
// different code stops the run instead of changing an unrelated instruction.
struct Patch {
    u32 address, expected, replacement;
};

// A function address a game.toml list names, with the list's key.
struct NamedFunction {
    // Points at a string literal in apply_game_config, so the name outlives the GameConfig it
    // describes and needs no copy.
    const char* list;
    u32 address;
};

// The *_given flags are needed because a value alone cannot show where it came from: "--out-dir ."
// equals the default, yet it must still win over the folder a profile or game.toml names. A new
// option that a configuration can also set needs such a flag, or another test like the empty
// input.
struct Args {
    std::string input;
    std::string profile;
    std::string game_toml;
    std::vector<NamedFunction> config_functions;
    // Set only by apply_game_config. Without it the fingerprint stays 0 and translate prints none.
    bool fingerprint_given = false;
    u32 fingerprint = 0;
    bool out_dir_given = false, stem_given = false, name_given = false, strict_given = false;
    std::vector<std::string> seed_files;
    std::vector<u32> seeds;
    std::string out_dir = ".";
    EmitOptions emit;
    DiscoverOptions discover;
    std::vector<Patch> patches;
    // True once the built-in ranges in emit.patch_ranges have been dropped, so that later ranges
    // add to the list instead of clearing it again.
    bool patch_ranges_given = false;
    // Empty when no profile supplied a digest; translate then skips the hash check.
    std::string expected_sha256;
    std::vector<BiosVector> vectors;
    // Native-module mode.
    std::string native_out, ram_file, ranges_out;
    // BIOS-module mode.
    std::string bios_module_out;
    std::vector<std::string> executed_files;
    // base_given tells a missing --base from an explicit "--base 0", which is an accepted address.
    bool base_given = false, cache_names = false;
    u32 base = 0;
    NativeModuleOptions native;
    std::string game_id;
};

// Accepts 1 to 16 hex digits after an optional 0x. The digit check comes before stoull, so a sign,
// a space or a value too long for 64 bits returns false instead of being skipped, wrapped or
// thrown. A bare "0x" keeps its prefix and fails on the x.
bool parse_hex64(const std::string& text, u64* out) {
    std::string t = text;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
    if (t.empty() || t.size() > 16 || t.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    *out = std::stoull(t, nullptr, 16);
    return true;
}

// Reads counts rather than addresses: base 0 takes decimal, 0x for hex and a leading 0 for octal,
// so "16" is 16, "0x10" is 16 and "010" is 8.
bool parse_u32(const std::string& text, u32* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would make a good number fail.
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    // *end is not zero when characters remain after the number or when nothing was converted, so
    // "12x" and "abc" both fail. *out is written only after this test.
    if (errno || *end || v > 0xFFFFFFFFull) return false;
    *out = (u32)v;
    return true;
}

// Digits are hex with or without the prefix: "100" is 0x100, unlike in parse_u32. The limit of 8
// digits keeps the value inside 32 bits, so the narrowing cast loses nothing.
bool parse_hex(const std::string& text, u32* out) {
    std::string t = text;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
    if (t.empty() || t.size() > 8 || t.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    *out = (u32)std::stoul(t, nullptr, 16);
    return true;
}

// An empty part between two separators is kept, so "a::b" gives three parts and parse_hex then
// refuses the middle one. A separator at the very end adds no part, and an empty string gives
// none.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::stringstream in(s);
    std::string p;
    while (std::getline(in, p, sep)) parts.push_back(p);
    return parts;
}

// An option that belongs to the other program fails its kind test and drops through to the
// unknown-option branch, so "--ram" given to the BIOS translator is reported as unknown. A
// repeated single-valued option keeps its last value, while seeds, seed files, patches and
// executed files accumulate in order.
bool parse_args(int argc, char** argv, ModuleKind kind, Args* a, std::string* error) {
    // Set before the loop so that --stem can replace it; a configuration's stem replaces it later
    // unless stem_given is set.
    a->emit.stem = kind == ModuleKind::Bios ? "bios_module" : "game_module";
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        // Takes the next argument as the value, even one that begins with a dash, and moves i past
        // it so the loop does not read it again as an option.
        auto value = [&](std::string* v) {
            if (i + 1 >= argc) {
                *error = fmt::format("{} needs a value", opt);
                return false;
            }
            *v = argv[++i];
            return true;
        };
        std::string v;
        u32 n = 0;
        if (opt == "--seeds") {
            if (!value(&v)) return false;
            a->seed_files.push_back(v);
        } else if (opt == "--seed" || opt == "--exc-return" || opt == "--deliver-event-ret") {
            if (!value(&v)) return false;
            if (!parse_hex(v, &n)) {
                *error = fmt::format("{}: not a hex address: '{}'", opt, v);
                return false;
            }
            if (opt == "--seed") a->seeds.push_back(n);
            else if (opt == "--exc-return") a->discover.exc_return.insert(n);
            else a->emit.deliver_event_ret = n;
        } else if (opt == "--out-dir" || opt == "-o") {
            if (!value(&a->out_dir)) return false;
            a->out_dir_given = true;
        } else if (opt == "--stem") {
            if (!value(&a->emit.stem)) return false;
            a->stem_given = true;
        } else if (opt == "--profile" && kind == ModuleKind::Bios) {
            if (!value(&a->profile)) return false;
        } else if (opt == "--game-toml" && kind == ModuleKind::Game) {
            if (!value(&a->game_toml)) return false;
        } else if (opt == "--namespace") {
            if (!value(&a->emit.ns)) return false;
        } else if (opt == "--name") {
            if (!value(&a->emit.bios_name)) return false;
            a->name_given = true;
        } else if (opt == "--parts" || opt == "--builtin") {
            if (!value(&v)) return false;
            // parts runs from 1 to 256 and builtin is 0 or 1. Both tests look at n only after
            // parse_u32 has succeeded.
            if (!parse_u32(v, &n) || (opt == "--parts" && (n == 0 || n > 256)) || (opt == "--builtin" && n > 1)) {
                *error = fmt::format("{}: bad value '{}'", opt, v);
                return false;
            }
            if (opt == "--parts") a->emit.parts = n;
            else a->emit.builtin = n;
        } else if (opt == "--bios-module" && kind == ModuleKind::Bios) {
            if (!value(&a->bios_module_out)) return false;
        } else if (opt == "--no-patch-ranges" && kind == ModuleKind::Bios) {
            // Drops the built-in ranges and any given so far. Setting the flag as well lets a
            // --patch-range that follows add to the empty list.
            a->emit.patch_ranges.clear();
            a->patch_ranges_given = true;
        } else if (kind == ModuleKind::Game && (opt == "--native-module" || opt == "--ram" || opt == "--ranges-out" ||
                                                opt == "--executed")) {
            if (!value(&v)) return false;
            if (opt == "--native-module") a->native_out = v;
            else if (opt == "--ram") a->ram_file = v;
            else if (opt == "--ranges-out") a->ranges_out = v;
            else a->executed_files.push_back(v);
        } else if (kind == ModuleKind::Game && opt == "--base") {
            if (!value(&v)) return false;
            // The base becomes the address of the region's first word, and instructions are whole
            // words, so the low two bits must be zero.
            if (!parse_hex(v, &a->base) || (a->base & 3)) {
                *error = fmt::format("--base: not a word-aligned hex address: '{}'", v);
                return false;
            }
            a->base_given = true;
        } else if (kind == ModuleKind::Game && opt == "--pair-id") {
            if (!value(&v)) return false;
            if (!parse_hex64(v, &a->native.pair_id)) {
                *error = fmt::format("--pair-id: not a 64-bit hex value: '{}'", v);
                return false;
            }
            a->native.has_pair_id = true;
        } else if (kind == ModuleKind::Game && opt == "--cache-names") {
            a->cache_names = true;
        } else if (opt == "--embed") {
            a->emit.embed = true;
        } else if (opt == "--no-strict") {
            a->discover.strict = false;
            a->strict_given = true;
        } else if (opt == "--patch" || opt == "--patch-range") {
            if (!value(&v)) return false;
            const std::vector<std::string> f = split(v, ':');
            u32 x[3] = {};
            // --patch takes three fields and --patch-range two. "80012340:24020001:24020002" fills
            // x[0] to x[2] and becomes one Patch; the same text given to --patch-range has one
            // field too many and is refused.
            const size_t want = opt == "--patch" ? 3 : 2;
            bool ok = f.size() == want;
            for (size_t k = 0; ok && k < want; ++k) ok = parse_hex(f[k], &x[k]);
            if (!ok) {
                *error = fmt::format("{}: expected {}, got '{}'", opt, want == 3 ? "ADDR:OLD:NEW" : "LO:HI", v);
                return false;
            }
            if (want == 3) {
                a->patches.push_back({x[0], x[1], x[2]});
            } else {
                // The first range given replaces the built-in ones and later ones are added, so
                // two --patch-range options leave exactly two ranges.
                if (!a->patch_ranges_given) a->emit.patch_ranges.clear();
                a->patch_ranges_given = true;
                a->emit.patch_ranges.push_back({x[0], x[1]});
            }
        } else if (!opt.empty() && opt[0] == '-') {
            *error = fmt::format("unknown option {}", opt);
            return false;
        } else if (a->input.empty()) {
            a->input = opt;
        } else {
            *error = fmt::format("one input image only ('{}' and '{}')", a->input, opt);
            return false;
        }
    }
    // Either option alone selects native mode, so that giving just one of them is reported as an
    // incomplete set instead of falling through to the ordinary translation.
    const bool native = !a->native_out.empty() || !a->ram_file.empty();
    if (native && (a->native_out.empty() || a->ram_file.empty() || !a->base_given)) {
        *error = "a native module needs --native-module FILE.c, --ram FILE and --base ADDR";
        return false;
    }
    if (native && !a->input.empty()) {
        *error = fmt::format("a native module is translated from --ram, not from '{}'", a->input);
        return false;
    }
    // The printed game id and fingerprint both come from game.toml, so there would be nothing to
    // name without it.
    if (a->cache_names && a->game_toml.empty()) {
        *error = "--cache-names needs --game-toml";
        return false;
    }
    // These two modes read no input image. The check below also accepts a profile or game.toml
    // alone, since apply_profile and apply_game_config can supply the image path.
    if (native || a->cache_names) return true;
    if (a->input.empty() && a->profile.empty() && a->game_toml.empty()) {
        *error = kind == ModuleKind::Bios ? "no BIOS image given" : "no PS-X EXE given";
        return false;
    }
    return true;
}

bool read_text(const std::string& path, std::string* text, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = fmt::format("{}: cannot open the seeds file", path);
        return false;
    }
    std::stringstream ss;
    // An empty file makes this insertion set the fail bit of ss, but str() still returns an empty
    // text, so such a file counts as read and simply holds no seeds.
    ss << in.rdbuf();
    *text = ss.str();
    return true;
}

// Stops at the first patch that does not fit and leaves the earlier ones applied, so a caller must
// give up the image on false, as translate does.
bool apply_patches(CodeImage& image, const std::vector<Patch>& patches, std::string* error) {
    for (const Patch& p : patches) {
        u32 canonical, word;
        // The alignment test comes first, then the address is brought to the image's canonical
        // form. The check and the write both use that form, so they concern the same word.
        if ((p.address & 3) || !image_canonical(image, p.address, &canonical) || !image_word(image, canonical, &word)) {
            *error = fmt::format("patch at 0x{:08X} lies outside {}", p.address, image_extent(image));
            return false;
        }
        if (word != p.expected) {
            *error = fmt::format("patch at 0x{:08X} expects 0x{:08X}, the image holds 0x{:08X}", p.address, p.expected,
                                 word);
            return false;
        }
        image_set_word(image, canonical, p.replacement);
    }
    return true;
}

// A BIOS profile names the image, its seeds, the output and the descriptor
// fields; options given on the command line win. Its copy regions must be
// the kernel and shell windows the runtime's dispatch keys by.
bool apply_profile(Args& args, std::string* error) {
    // The loader reports failure by throwing. Catching it here turns the exception into the error
    // string the rest of the translator uses.
    BiosProfile p;
    try {
        p = config_load_bios_profile(args.profile);
    } catch (const std::exception& e) {
        *error = e.what();
        return false;
    }
    if (args.input.empty()) args.input = p.rom_path.string();
    // Placed in front, so the profile's seeds are read before those of the files named on the
    // command line.
    args.seed_files.insert(args.seed_files.begin(), p.seeds_path.string());
    if (!args.out_dir_given) args.out_dir = p.out_dir.string();
    if (!args.stem_given && !p.out_stem.empty()) args.emit.stem = p.out_stem;
    if (!args.strict_given) args.discover.strict = p.strict;
    if (!args.name_given && !p.name.empty()) args.emit.bios_name = p.name;
    args.emit.deliver_event_ret = p.deliver_event_ret;
    for (const BiosCopyRegion& c : p.copies) {
        // The region must start exactly where the window starts, in ROM and in RAM, but it may be
        // shorter than the window. A longer one would reach past the range the key covers.
        const bool kernel = c.dispatch_key == "ram" && c.rom_lo == BIOS_ROM_PHYS + KERNEL_ROM_OFFSET &&
                            c.ram_lo == KERNEL_RAM_LO && c.rom_hi - c.rom_lo <= KERNEL_RAM_END - KERNEL_RAM_LO;
        // The shell is keyed by ROM address, not by RAM address like the kernel, and its
        // runtime_base must also be the address the shell is linked at.
        const bool shell = c.dispatch_key == "rom" && c.rom_lo == BIOS_ROM_PHYS + SHELL_ROM_OFFSET &&
                           c.ram_lo == SHELL_RAM_LO && c.runtime_base == SHELL_LINK &&
                           c.rom_hi - c.rom_lo <= SHELL_RAM_END - SHELL_RAM_LO;
        if (!kernel && !shell) {
            *error = fmt::format("{}: copy region '{}' (ROM 0x{:08X}..0x{:08X} to 0x{:08X}, key \"{}\") is neither the "
                                 "kernel window (ROM 0x{:08X} to 0x{:X}) nor the shell window (ROM 0x{:08X} to 0x{:X}) "
                                 "that the runtime's dispatch keys by",
                                 args.profile, c.name, c.rom_lo, c.rom_hi, c.ram_lo, c.dispatch_key,
                                 BIOS_ROM_PHYS + KERNEL_ROM_OFFSET, KERNEL_RAM_LO, BIOS_ROM_PHYS + SHELL_ROM_OFFSET,
                                 SHELL_RAM_LO);
            return false;
        }
    }
    // Zero means the profile names no shell entry and passes.
    if (p.shell_entry_phys && p.shell_entry_phys != SHELL_RAM_LO) {
        *error = fmt::format("{}: shell_entry_phys 0x{:X} is not the shell window's start 0x{:X}", args.profile,
                             p.shell_entry_phys, SHELL_RAM_LO);
        return false;
    }
    // Only stored here, because the image they apply to is loaded later, in translate.
    args.expected_sha256 = p.sha256;
    args.vectors = p.bios_vectors;
    return true;
}

// game.toml's translator inputs, read by the runtime's own loader so both
// sides agree on one parse: the executable, the seeds file, the output, the
// strictness, the instruction patches (before any given on the command
// line) and the function lists, which become seeds. Options given on the
// command line win.
bool apply_game_config(Args& args, std::string* error) {
    GameConfig cfg;
    try {
        cfg = config_load_game_toml(args.game_toml);
    } catch (const std::exception& e) {
        *error = e.what();
        return false;
    }
    if (args.input.empty()) args.input = cfg.exe_path.string();
    args.seed_files.insert(args.seed_files.begin(), cfg.seeds_path.string());
    if (!args.out_dir_given) args.out_dir = cfg.out_dir.string();
    if (!args.stem_given && !cfg.out_stem.empty()) args.emit.stem = cfg.out_stem;
    if (!args.strict_given) args.discover.strict = cfg.strict;
    // Built apart and inserted as one block to keep the file's order: patches A and B from
    // game.toml and C from the command line are applied as A, B, C.
    std::vector<Patch> patches;
    for (const RecompilerPatch& p : cfg.patches) patches.push_back({p.address, p.expected, p.replacement});
    args.patches.insert(args.patches.begin(), patches.begin(), patches.end());
    // The table borrows its vectors from cfg, which ends with this function. The loop below copies
    // each address out before that.
    const struct {
        const char* list;
        const std::vector<u32>& funcs;
    } lists[] = {{"mod_function_entry_funcs", cfg.mod_function_entry_funcs},
                 {"hot_funcs", cfg.hot_funcs},
                 {"load_charge_batch_funcs", cfg.load_charge_batch_funcs}};
    for (const auto& l : lists)
        for (u32 f : l.funcs) args.config_functions.push_back({l.list, f});
    args.fingerprint = config_fingerprint_recompiler_lists(cfg);
    args.fingerprint_given = true;
    args.game_id = cfg.id;
    return true;
}

// Functions the configuration names are translated as functions. One that
// lies outside this image (an overlay's, say) is left to the runtime.
void config_function_seeds(const CodeImage& image, const Args& args, std::vector<u32>* seeds, const char* prog) {
    // An address has to be word-aligned and inside the image to become a seed. A failing one costs
    // only a warning, since the lists cover the whole game and not just this executable.
    for (const NamedFunction& f : args.config_functions) {
        u32 canonical;
        if (!(f.address & 3) && image_canonical(image, f.address, &canonical)) seeds->push_back(f.address);
        else std::fprintf(stderr, "%s: warning: %s 0x%08X is not an instruction of %s; not seeded\n", prog, f.list,
                          f.address, image_extent(image).c_str());
    }
}

// The ROM templates of the A0/B0/C0 tables hold function addresses: seeds.
void vector_seeds(const CodeImage& image, const std::vector<BiosVector>& vectors, std::vector<u32>* seeds) {
    // Slot i of a table lies at table_rom_addr + 4 * i, so slot 3 is 12 bytes in. A slot outside
    // the image ends that table and the next one is still read, while a word that is no aligned
    // code address is passed over and the scan goes on. A count of zero or less yields nothing.
    for (const BiosVector& v : vectors) {
        for (i32 i = 0; i < v.table_count; ++i) {
            u32 at, word, canonical;
            if (!image_canonical(image, v.table_rom_addr + 4 * (u32)i, &at) || !image_word(image, at, &word)) break;
            if (!(word & 3) && image_canonical(image, word, &canonical)) seeds->push_back(word);
        }
    }
}

// BIOS-module mode: the same discovery, written as one C file.
int write_bios_module(const Args& args, const CodeImage& image, const std::vector<u32>& seeds, const EmitOptions& emit,
                      const char* prog) {
    // The text is complete before write_output is called, so a failed discovery or emission leaves
    // an existing module file untouched.
    Program program;
    std::string text, error;
    if (!discover(image, seeds, args.discover, &program, &error) ||
        !emit_bios_native_module(image, program, emit, &text, &error)) {
        std::fprintf(stderr, "%s: %s: %s\n", prog, args.input.c_str(), error.c_str());
        return 1;
    }
    if (!write_output(args.bios_module_out, text, &error)) {
        std::fprintf(stderr, "%s: %s\n", prog, error.c_str());
        return 1;
    }
    for (const std::string& w : program.warnings) std::fprintf(stderr, "%s: warning: %s\n", prog, w.c_str());
    std::printf("%s: %zu functions, %zu instructions in %s\n", prog, program.functions.size(), program.insns.size(),
                args.bios_module_out.c_str());
    return 0;
}

// The order matters: the configuration may supply the image path and the patches, so it comes
// before loading, and the patches come before discovery so that it decodes the replaced
// instructions.
int translate(Args& args, ModuleKind kind, const char* prog) {
    std::string error;
    // At most one of the two runs, because --profile is accepted only for a BIOS and --game-toml
    // only for a game.
    if ((!args.profile.empty() && !apply_profile(args, &error)) ||
        (!args.game_toml.empty() && !apply_game_config(args, &error))) {
        std::fprintf(stderr, "%s: %s\n", prog, error.c_str());
        return 1;
    }
    CodeImage image;
    const bool loaded = kind == ModuleKind::Bios ? image_load_bios(args.input, &image, &error)
                                                 : image_load_exe(args.input, &image, &error);
    if (!loaded || !apply_patches(image, args.patches, &error)) {
        std::fprintf(stderr, "%s: %s\n", prog, error.c_str());
        return 1;
    }
    if (!args.expected_sha256.empty()) {
        u8 digest[32];
        sha256_compute(image.bytes.data(), image.bytes.size(), digest);
        std::string expected = args.expected_sha256;
        // Lowered so that a digest written in capitals still matches. The cast matters because
        // tolower is undefined for negative values, which a plain char can hold.
        for (char& c : expected) c = (char)std::tolower((unsigned char)c);
        if (sha256_hex(digest) != expected) {
            std::fprintf(stderr, "%s: %s: SHA-256 %s, the profile expects %s\n", prog, args.input.c_str(),
                         sha256_hex(digest).c_str(), args.expected_sha256.c_str());
            return 1;
        }
    }
    std::vector<u32> seeds;
    // An executable names its own entry point. A BIOS image gets its seeds from the vector tables,
    // the seed files and --seed, so only a BIOS run can end in the "no seeds" error below.
    if (kind == ModuleKind::Game) seeds.push_back(image.entry_pc);
    vector_seeds(image, args.vectors, &seeds);
    config_function_seeds(image, args, &seeds, prog);
    for (const std::string& file : args.seed_files) {
        std::string text;
        if (!read_text(file, &text, &error) || !parse_seeds(text, file, &seeds, &error)) {
            std::fprintf(stderr, "%s: %s\n", prog, error.c_str());
            return 1;
        }
    }
    seeds.insert(seeds.end(), args.seeds.begin(), args.seeds.end());
    if (seeds.empty()) {
        std::fprintf(stderr, "%s: no seeds: name the entry points with --seeds or --seed\n", prog);
        return 1;
    }
    Program program;
    std::vector<OutputFile> files;
    std::vector<std::string> warnings;
    EmitOptions emit = args.emit;
    emit.source_name = std::filesystem::path(args.input).filename().string();
    // Leaves before the multi-file path: the single C file goes to the path given with
    // --bios-module, and --out-dir plays no part.
    if (!args.bios_module_out.empty()) return write_bios_module(args, image, seeds, emit, prog);
    // Each step reads what the one before it filled, and the chain stops at the first failure, so
    // nothing is written unless discovery and emission have both succeeded.
    if (!discover(image, seeds, args.discover, &program, &error) ||
        !emit_module(image, program, emit, &files, &warnings, &error) || !write_outputs(args.out_dir, files, &error)) {
        std::fprintf(stderr, "%s: %s: %s\n", prog, args.input.c_str(), error.c_str());
        return 1;
    }
    for (const std::string& w : program.warnings) std::fprintf(stderr, "%s: warning: %s\n", prog, w.c_str());
    for (const std::string& w : warnings) std::fprintf(stderr, "%s: warning: %s\n", prog, w.c_str());
    std::printf("%s: %zu functions, %zu instructions, %zu files in %s\n", prog, program.functions.size(),
                program.insns.size(), files.size(), args.out_dir.c_str());
    if (args.fingerprint_given) std::printf("%s: configuration fingerprint 0x%08X\n", prog, args.fingerprint);
    return 0;
}

// An empty file returns true with no bytes, so the caller has to test for emptiness itself, as
// translate_native does.
bool read_bytes(const std::string& path, std::vector<u8>* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Native-module mode: one RAM region (its bytes and guest address, segment
// included) with the entries the runtime dispatched to and the words the
// interpreter executed, translated into one module's C file and the list
// of its functions' code ranges. Undecodable words are left to the runtime.
// With --game-toml, --cache-names prints the game id and the build folder
// name of the module cache for the configuration's fingerprint.
int translate_native(Args& args, const char* prog) {
    // From game.toml this mode uses the seeds file, the game id and the fingerprint. The patches
    // and the function lists are loaded as well, but they are not applied to the RAM region.
    std::string error;
    if (!args.game_toml.empty() && !apply_game_config(args, &error)) {
        std::fprintf(stderr, "%s: %s\n", prog, error.c_str());
        return 1;
    }
    if (args.cache_names) {
        std::printf("game_id=%s\nbuild_folder=cg%d_%08x_gc%08x_f%u\n", args.game_id.c_str(), NATIVE_CODEGEN_GENERATION,
                    NATIVE_TRANSLATOR_HASH, args.fingerprint, (unsigned)NATIVE_FLAVOUR);
        // With --cache-names alone the run ends here and needs no RAM file. Given together with
        // --native-module, the names are printed first and the translation follows.
        if (args.native_out.empty()) return 0;
    }
    CodeImage image;
    image.kind = ModuleKind::Game;
    image.path = args.ram_file;
    image.text_base = image.entry_pc = args.base;
    // The size limit works on the physical address. Base 0x80100000 with 0x1000 bytes ends at
    // 0x101000 and is accepted; base 0x807FF000 with 0x2000 bytes ends at 0x801000, past 0x800000,
    // and is refused.
    if (!read_bytes(args.ram_file, &image.bytes) || image.bytes.empty() || image.bytes.size() % 4 ||
        (args.base & 0x1FFFFFFFu) + image.bytes.size() > 0x800000u) {
        std::fprintf(stderr, "%s: %s: cannot read a RAM region of whole words inside the first 8 MiB at 0x%08X\n", prog,
                     args.ram_file.c_str(), args.base);
        return 1;
    }
    image.source = image.bytes;
    std::vector<u32> seeds = args.seeds, executed;
    for (const std::string& file : args.seed_files) {
        std::string text;
        if (!read_text(file, &text, &error) || !parse_seeds(text, file, &seeds, &error)) {
            std::fprintf(stderr, "%s: %s\n", prog, error.c_str());
            return 1;
        }
    }
    for (const std::string& file : args.executed_files) {
        std::string text;
        if (!read_text(file, &text, &error) || !parse_seeds(text, file, &executed, &error)) {
            std::fprintf(stderr, "%s: %s\n", prog, error.c_str());
            return 1;
        }
    }
    // One of the two lists is enough. With executed words alone the first discovery starts from no
    // seeds, and the runs found below supply the entries.
    if (seeds.empty() && executed.empty()) {
        std::fprintf(stderr, "%s: no entries: name them with --seeds, --seed or --executed\n", prog);
        return 1;
    }
    DiscoverOptions options = args.discover;
    // parse_args sets strict_given only together with strict = false, so discovery is never strict
    // in this mode, whatever game.toml says.
    if (!args.strict_given) options.strict = false;
    Program program;
    std::string text;
    std::vector<NativeFunctionRanges> functions;
    NativeModuleOptions native = args.native;
    native.source_name = std::filesystem::path(args.ram_file).filename().string();
    if (!discover(image, seeds, options, &program, &error)) {
        std::fprintf(stderr, "%s: %s: %s\n", prog, args.ram_file.c_str(), error.c_str());
        return 1;
    }
    // Executed code that no function holds (the runtime reached it without
    // a dispatch the capture saw): each run of it starts a function.
    std::set<u32> held;
    // Holds every instruction address that the first discovery placed in a function. The executed
    // words are compared with it in canonical form.
    for (const Function& f : program.functions) held.insert(f.code.begin(), f.code.end());
    // A set, because an address may be listed repeatedly and in any order. Words already known to
    // be bad are left out too, so they cannot start a function.
    std::set<u32> loose;
    for (u32 pc : executed) {
        u32 canonical;
        if (image_canonical(image, pc, &canonical) && !(canonical & 3) && !held.count(canonical) &&
            !program.bad.count(canonical))
            loose.insert(canonical);
    }
    const size_t seeded = seeds.size();
    // An address starts a run when the word before it is not loose. From 0x80010000, 0x80010004
    // and 0x80010020 the first and the last become seeds, and the middle one is left to be reached
    // from the first.
    for (u32 pc : loose)
        if (!loose.count(pc - 4)) seeds.push_back(pc);
    // Discovery is repeated from an empty Program with the longer seed list, so nothing of the
    // first result is mixed in. When no run was found, the first result stands and the second pass
    // is saved.
    if (seeds.size() != seeded) {
        program = Program();
        if (!discover(image, seeds, options, &program, &error)) {
            std::fprintf(stderr, "%s: %s: %s\n", prog, args.ram_file.c_str(), error.c_str());
            return 1;
        }
    }
    if (!emit_native_module(image, program, native, &text, &functions, &error)) {
        std::fprintf(stderr, "%s: %s: %s\n", prog, args.ram_file.c_str(), error.c_str());
        return 1;
    }
    std::string listing;
    // An F line gives a function's entry and the R lines after it give its ranges, all in hex
    // without a prefix. A function at 0x80010000 with one range of length 0x40 becomes "F
    // 80010000" and then "R 80010000 40".
    for (const NativeFunctionRanges& f : functions) {
        listing += fmt::format("F {:08X}\n", f.entry);
        for (auto [start, length] : f.ranges) listing += fmt::format("R {:08X} {:X}\n", start, length);
    }
    if (!write_output(args.native_out, text, &error)) {
        std::fprintf(stderr, "%s: %s\n", prog, error.c_str());
        return 1;
    }
    // The listing is written after the module file, so a new listing implies that its module was
    // written too.
    if (!args.ranges_out.empty()) {
        if (!write_output(args.ranges_out, listing, &error)) {
            std::fprintf(stderr, "%s: %s\n", prog, error.c_str());
            return 1;
        }
    }
    for (const std::string& w : program.warnings) std::fprintf(stderr, "%s: warning: %s\n", prog, w.c_str());
    std::printf("%s: %zu functions, %zu instructions in %s\n", prog, program.functions.size(), program.insns.size(),
                args.native_out.c_str());
    return 0;
}

}  // namespace

// Only the first word of a line counts, so "80010000 start # note" yields 0x80010000 and ignores
// the rest. Addresses are appended to what the caller already holds, and those read before a bad
// line stay there. Alignment is not checked here. The lists of executed words are read by the same
// function.
bool parse_seeds(const std::string& text, const std::string& name, std::vector<u32>* seeds, std::string* error) {
    std::stringstream in(text);
    std::string line;
    // The number advances for blank and comment lines too, so an error names the line as an editor
    // counts it.
    for (int number = 1; std::getline(in, line); ++number) {
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::stringstream words(line);
        std::string first;
        // Extraction skips white space, including the carriage return that a file with Windows
        // line ends keeps when read in binary mode.
        if (!(words >> first)) continue;
        u32 address;
        if (!parse_hex(first, &address)) {
            *error = fmt::format("{}:{}: not an address: '{}'", name, number, first);
            return false;
        }
        seeds->push_back(address);
    }
    return true;
}

int recomp_main(int argc, char** argv, ModuleKind kind) {
    const char* prog = kind == ModuleKind::Bios ? "corvane-bios" : "corvane-game";
    Args args;
    std::string error;
    if (!parse_args(argc, argv, kind, &args, &error)) {
        std::fprintf(stderr, "%s: %s\n(see the options at the top of tools/recompiler/recomp_main.h)\n", prog,
                     error.c_str());
        return 2;
    }
    // --cache-names goes this way even without a module to write, because translate_native prints
    // the names. Both options exist only for the game translator, so the kind need not be passed
    // on.
    if (!args.native_out.empty() || args.cache_names) return translate_native(args, prog);
    return translate(args, kind, prog);
}

}  // namespace recomp
