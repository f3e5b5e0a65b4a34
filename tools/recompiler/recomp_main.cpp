#include "tools/recompiler/recomp_main.h"

#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "tools/recompiler/discover.h"
#include "tools/recompiler/emit.h"
#include "tools/recompiler/output.h"

namespace recomp {
namespace {

struct Patch {
    u32 address, expected, replacement;
};

struct Args {
    std::string input;
    std::vector<std::string> seed_files;
    std::vector<u32> seeds;
    std::string out_dir = ".";
    EmitOptions emit;
    DiscoverOptions discover;
    std::vector<Patch> patches;
    bool patch_ranges_given = false;
};

bool parse_u32(const std::string& text, u32* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (errno || *end || v > 0xFFFFFFFFull) return false;
    *out = (u32)v;
    return true;
}

bool parse_hex(const std::string& text, u32* out) {
    std::string t = text;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
    if (t.empty() || t.size() > 8 || t.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    *out = (u32)std::stoul(t, nullptr, 16);
    return true;
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::stringstream in(s);
    std::string p;
    while (std::getline(in, p, sep)) parts.push_back(p);
    return parts;
}

bool parse_args(int argc, char** argv, ModuleKind kind, Args* a, std::string* error) {
    a->emit.stem = kind == ModuleKind::Bios ? "bios_module" : "game_module";
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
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
        } else if (opt == "--stem") {
            if (!value(&a->emit.stem)) return false;
        } else if (opt == "--namespace") {
            if (!value(&a->emit.ns)) return false;
        } else if (opt == "--name") {
            if (!value(&a->emit.bios_name)) return false;
        } else if (opt == "--parts" || opt == "--builtin") {
            if (!value(&v)) return false;
            if (!parse_u32(v, &n) || (opt == "--parts" && (n == 0 || n > 256)) || (opt == "--builtin" && n > 1)) {
                *error = fmt::format("{}: bad value '{}'", opt, v);
                return false;
            }
            if (opt == "--parts") a->emit.parts = n;
            else a->emit.builtin = n;
        } else if (opt == "--embed") {
            a->emit.embed = true;
        } else if (opt == "--no-strict") {
            a->discover.strict = false;
        } else if (opt == "--patch" || opt == "--patch-range") {
            if (!value(&v)) return false;
            const std::vector<std::string> f = split(v, ':');
            u32 x[3] = {};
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
    if (a->input.empty()) {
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
    ss << in.rdbuf();
    *text = ss.str();
    return true;
}

bool apply_patches(CodeImage& image, const std::vector<Patch>& patches, std::string* error) {
    for (const Patch& p : patches) {
        u32 canonical, word;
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

int translate(const Args& args, ModuleKind kind, const char* prog) {
    std::string error;
    CodeImage image;
    const bool loaded = kind == ModuleKind::Bios ? image_load_bios(args.input, &image, &error)
                                                 : image_load_exe(args.input, &image, &error);
    if (!loaded || !apply_patches(image, args.patches, &error)) {
        std::fprintf(stderr, "%s: %s\n", prog, error.c_str());
        return 1;
    }
    std::vector<u32> seeds;
    if (kind == ModuleKind::Game) seeds.push_back(image.entry_pc);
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
    if (!discover(image, seeds, args.discover, &program, &error) ||
        !emit_module(image, program, emit, &files, &warnings, &error) || !write_outputs(args.out_dir, files, &error)) {
        std::fprintf(stderr, "%s: %s: %s\n", prog, args.input.c_str(), error.c_str());
        return 1;
    }
    for (const std::string& w : program.warnings) std::fprintf(stderr, "%s: warning: %s\n", prog, w.c_str());
    for (const std::string& w : warnings) std::fprintf(stderr, "%s: warning: %s\n", prog, w.c_str());
    std::printf("%s: %zu functions, %zu instructions, %zu files in %s\n", prog, program.functions.size(),
                program.insns.size(), files.size(), args.out_dir.c_str());
    return 0;
}

}  // namespace

bool parse_seeds(const std::string& text, const std::string& name, std::vector<u32>* seeds, std::string* error) {
    std::stringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::stringstream words(line);
        std::string first;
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
    return translate(args, kind, prog);
}

}  // namespace recomp
