// The module around the functions: the part files that hold them, and the
// table file with the resume entries, missing-target stubs, tables, the
// BIOS loop and descriptor or the game lookups, and the static initialiser.
#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "core/abi/cpu_context.h"
#include "platform/hash_crc32.h"
#include "platform/hash_sha256.h"
#include "tools/recompiler/emit_internal.h"
#include "platform/le_bytes.h"

namespace recomp {
namespace {

std::string file_header(const EmitOptions& o, const char* what) {
    return fmt::format(
        "// Translated by {} from {}: {}.\n"
        "// Generated code: do not edit; rebuild from the image instead.\n",
        o.source_name.empty() ? "the translator" : "corvane's translator", o.source_name.empty() ? "an image" : o.source_name,
        what);
}

std::string includes(ModuleKind kind) {
    if (kind == ModuleKind::Bios)
        return "#include \"core/abi/bios_backend.h\"\n#include \"core/abi/bios_loop.h\"\n#include \"core/abi/unit_support.h\"\n\n";
    return "#include <array>\n\n#include \"core/abi/game_lookup.h\"\n#include \"core/abi/unit_support.h\"\n\n";
}

std::string declare(const std::string& ns, const std::set<u32>& entries) {
    if (entries.empty()) return std::string();
    std::string s = fmt::format("namespace {} {{\n", ns);
    for (u32 e : entries) s += fmt::format("void {}(CpuContext* ctx);\n", function_name(e));
    return s + "}\n\n";
}

// One table slot of the BIOS module: a function start, a return point
// inside a function, or a target that was not translated.
struct BiosSlot {
    u32 key;
    u32 canonical;
    const Function* fn;
    int kind;   // 0 function, 1 resume stub, 2 missing-target stub
};

std::vector<BiosSlot> bios_slots(const CodeImage& image, const Program& program) {
    std::map<u32, BiosSlot> slots;
    auto add = [&](u32 canonical, const Function* fn, int kind) {
        const u32 key = image_key(image, canonical);
        auto it = slots.find(key);
        if (it == slots.end() || it->second.kind > kind) slots[key] = {key, canonical, fn, kind};
    };
    for (const Function& f : program.functions) {
        add(f.entry, &f, 0);
        for (u32 rp : f.resume_points) add(rp, &f, 1);
    }
    for (u32 bad : program.bad) add(bad, nullptr, 2);
    std::vector<BiosSlot> out;
    for (auto& [key, slot] : slots) out.push_back(slot);
    return out;
}

u32 code_end(const Function& f) { return f.code.empty() ? f.entry : f.code.back() + 4; }

}  // namespace

// The BIOS module's stubs, dispatch table, kernel function ranges, patch
// ranges and info block: the same for the linked module (C++) and for a
// native BIOS module (C), which differ only in linkage and the null word.
BiosTablesText bios_tables(const CodeImage& image, const Program& program, const EmitOptions& o, bool c_dialect) {
    const std::vector<BiosSlot> slots = bios_slots(image, program);
    const char* const linkage = c_dialect ? "static " : "";
    const char* const table = c_dialect ? "static const" : "extern const";
    BiosTablesText t;
    std::string& s = t.text;
    for (const BiosSlot& slot : slots) {
        if (slot.kind == 1)
            s += fmt::format("{2}void r_{0:08X}(CpuContext* ctx) {{\n    ctx->pc = 0x{0:08X}u;\n    {1}(ctx);\n}}\n",
                             slot.canonical, function_name(slot.fn->entry), linkage);
        else if (slot.kind == 2)
            s += fmt::format("{}void m_{:08X}(CpuContext* ctx) {{ cpu_dispatch_miss(ctx, 0x{:08X}u, 0x{:08X}u); }}\n",
                             linkage, slot.canonical, slot.canonical, slot.key);
    }
    s += fmt::format("\n// Sorted by key: the normalised physical address.\n{} BiosDispatchEntry k_table[] = {{\n", table);
    for (const BiosSlot& slot : slots) {
        const char* prefix = slot.kind == 0 ? "f" : slot.kind == 1 ? "r" : "m";
        s += fmt::format("    {{0x{:08X}u, 0u, {}_{:08X}}},\n", slot.key, prefix, slot.canonical);
    }
    if (slots.empty()) s += fmt::format("    {{0xFFFFFFFFu, 0u, {}}},\n", c_dialect ? "0" : "nullptr");
    t.table_count = (u32)slots.size();
    s += fmt::format("}};\n{} u32 k_table_count = {}u;\n\n", table, t.table_count);

    s += "// Kernel functions by RAM offsets: entry (a start or a return point), function start, end.\n";
    s += fmt::format("{} BiosFunctionRange k_function_ranges[] = {{\n", table);
    u32 ranges = 0;
    for (const BiosSlot& slot : slots) {
        if (slot.kind == 2 || slot.key < KERNEL_RAM_LO || slot.key >= KERNEL_RAM_END) continue;
        s += fmt::format("    {{0x{:04X}u, 0x{:04X}u, 0x{:04X}u}},\n", slot.key, slot.fn->entry, code_end(*slot.fn));
        ++ranges;
    }
    if (!ranges) s += "    {0u, 0u, 0u},\n";
    s += fmt::format("}};\n\n// Kernel code the BIOS patches itself after copying it.\n{} BiosPatchRange k_patch_ranges[] = {{\n",
                     table);
    for (auto [lo, hi] : o.patch_ranges) s += fmt::format("    {{0x{:04X}u, 0x{:04X}u}},\n", lo, hi);
    if (o.patch_ranges.empty()) s += "    {0u, 0u},\n";
    s += "};\n\n";

    u8 digest[32];
    sha256_compute(image.bytes.data(), image.bytes.size(), digest);
    u32 sum = 0;
    for (size_t i = 0; i + 4 <= image.bytes.size(); i += 4)
        sum += le_get_u32(image.bytes.data() + i);
    s += fmt::format(
        "{} BiosBackendInfo k_info = {{\n    0x{:X}u, 0x{:X}u, 0x{:X}u, 0x{:X}u, 0x{:X}u, 0x{:X}u, 0x{:08X}u, 0x{:08X}u,\n"
        "    \"{}\", \"{}\", {}u,\n}};\n\n",
        table, KERNEL_RAM_LO, KERNEL_RAM_END, KERNEL_ROM_OFFSET, SHELL_RAM_LO, o.deliver_event_ret, BIOS_ROM_SIZE,
        crc32_compute(image.bytes.data(), image.bytes.size()), sum, sha256_hex(digest), o.bios_name, o.builtin);
    t.function_range_count = ranges;
    t.patch_range_count = (u32)o.patch_ranges.size();
    s += fmt::format("{} u32 k_function_range_count = {}u;\n{} u32 k_patch_range_count = {}u;\n", table, ranges, table,
                     t.patch_range_count);
    return t;
}

namespace {

std::string bios_exports(const std::string& ns) {
    return fmt::format(
        "extern \"C\" {{\n"
        "void cpu_bios_dispatch_loop(CpuContext* ctx, u32 pc, u32 stop) {{\n"
        "    bios_loop::run(ctx, pc, stop, {0}::k_table, {0}::k_table_count);\n"
        "}}\n"
        "void cpu_bios_entry(CpuContext* ctx, u32 pc) {{ cpu_bios_dispatch_loop(ctx, pc, 0); }}\n"
        "void cpu_bios_entry_until(CpuContext* ctx, u32 pc, u32 stop) {{ cpu_bios_dispatch_loop(ctx, pc, stop); }}\n\n"
        "const BiosBackend cpu_builtin_bios_backend = {{\n"
        "    &{0}::k_info, cpu_bios_entry, cpu_bios_entry_until, {0}::k_function_ranges, {0}::k_function_range_count,\n"
        "    {0}::k_patch_ranges, {0}::k_patch_range_count,\n"
        "}};\n"
        "}}\n",
        ns);
}

// Game index entries: function starts (resume 0), then return points.
struct GameSlot {
    u32 pc;
    u32 resume;
    const Function* fn;
};

// The text the module was translated from, as the file holds it: code runs
// translated only where guest RAM still holds these bytes. One string
// literal (the compiler reads it much faster than a list of numbers).
std::string source_image(const CodeImage& image) {
    const std::vector<u8>& bytes = image.source.empty() ? image.bytes : image.source;
    std::string s = fmt::format("constexpr u32 k_source_length = {}u;\n"
                                "const unsigned char k_source[k_source_length + 1] =", bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i % 32 == 0) s += "\n    \"";
        s += fmt::format("\\{:o}", bytes[i]);
        if (i % 32 == 31 || i + 1 == bytes.size()) s += '"';
    }
    if (bytes.empty()) s += " \"\"";
    return s + ";\n\n";
}

bool game_tables(const CodeImage& image, const Program& program, const EmitOptions& o, std::string* text,
                 std::vector<std::string>* warnings, std::string* error) {
    std::map<u32, GameSlot> slots;
    for (const Function& f : program.functions) slots.emplace(f.entry, GameSlot{f.entry, 0, &f});
    for (const Function& f : program.functions)
        for (u32 rp : f.resume_points) slots.emplace(rp, GameSlot{rp, rp, &f});
    std::vector<GameSlot> entries;
    u32 outside = 0;
    for (auto& [pc, slot] : slots) {
        if (pc < GAME_CODE_START || pc > GAME_CODE_LAST) ++outside;
        else entries.push_back(slot);
    }
    if (outside)
        warnings->push_back(fmt::format("{} entry points lie outside the game code window 0x{:08X}..0x{:08X}: the "
                                        "game index cannot reach them",
                                        outside, GAME_CODE_START, GAME_CODE_LAST));
    if (entries.size() > 0xFFFE) {
        *error = fmt::format("{} entry points do not fit the 16-bit game index", entries.size());
        return false;
    }
    std::map<const Function*, u32> first_range;
    std::string ranges = "extern const CodeRange k_ranges[] = {\n";
    u32 range_count = 0;
    std::map<const Function*, u32> range_len;
    for (const Function& f : program.functions) {
        first_range[&f] = range_count;
        u32 n = 0;
        for (size_t i = 0; i < f.code.size();) {
            size_t j = i + 1;
            while (j < f.code.size() && f.code[j] == f.code[j - 1] + 4) ++j;
            ranges += fmt::format("    {{0x{:08X}u, {}u}},\n", f.code[i], (u32)(j - i) * 4);
            ++n;
            i = j;
        }
        range_len[&f] = n;
        range_count += n;
    }
    if (!range_count) ranges += "    {0u, 0u},\n";
    ranges += "};\n\n";
    std::string s = ranges + "extern const GameEntry k_entries[] = {\n";
    for (const GameSlot& e : entries)
        s += fmt::format("    {{0x{:08X}u, 0x{:08X}u, {}u, {}u, {}}},\n", e.pc, e.resume, first_range[e.fn],
                         range_len[e.fn], function_name(e.fn->entry));
    if (entries.empty()) s += "    {0u, 0u, 0u, 0u, nullptr},\n";
    s += "};\n\n// Entry points in entry order; the index holds entry number + 1 per guest word.\nconstexpr u32 k_entry_pcs[] = {";
    for (size_t i = 0; i < entries.size(); ++i) s += fmt::format("{}0x{:08X}u,", i % 6 ? " " : "\n    ", entries[i].pc);
    if (entries.empty()) s += "0u";
    s += fmt::format("\n}};\nconstexpr u32 k_entry_count = {}u;\n\n", entries.size());
    s += "constexpr std::array<u16, GAME_INDEX_WORDS> build_index(void) {\n"
         "    std::array<u16, GAME_INDEX_WORDS> index{};\n"
         "    for (u32 i = 0; i < k_entry_count; ++i) index[(k_entry_pcs[i] - GAME_CODE_START) / 4] = (u16)(i + 1);\n"
         "    return index;\n"
         "}\n"
         "constexpr std::array<u16, GAME_INDEX_WORDS> k_index = build_index();\n\n";
    s += source_image(image);
    s += fmt::format("extern const GameModuleTables k_tables = {{k_index.data(), k_entries, k_ranges, "
                     "{{0x{:08X}u, k_source_length, k_source}}}};\n",
                     image.text_base & 0x1FFFFFFFu);
    *text = s;
    return true;
}

std::string game_exports(const std::string& ns) {
    return fmt::format(
        "extern \"C\" {{\n"
        "bool cpu_game_code_in_range(u32 pc) {{ return game_code_in_range(pc); }}\n"
        "bool cpu_game_entry_valid(u32 pc) {{ return game_entry_valid({0}::k_tables, pc, false); }}\n"
        "bool cpu_game_entry_valid_native(u32 pc) {{ return game_entry_valid({0}::k_tables, pc, true); }}\n"
        "bool cpu_game_is_entry(u32 pc) {{ return game_find_entry({0}::k_tables, pc) != nullptr; }}\n"
        "int cpu_game_dispatch(CpuContext* ctx, u32 pc) {{ return game_dispatch({0}::k_tables, ctx, pc); }}\n"
        "const GameSourceImage* cpu_game_source_image(void) {{ return &{0}::k_tables.source; }}\n"
        "}}\n",
        ns);
}

}  // namespace

bool emit_module(const CodeImage& image, const Program& program, const EmitOptions& o, std::vector<OutputFile>* files,
                 std::vector<std::string>* warnings, std::string* error) {
    const std::string ns = o.ns.empty() ? "tu_" + o.stem : o.ns;
    const u32 parts = std::max<u32>(1, o.parts);
    std::vector<std::string> bodies(parts);
    std::vector<std::set<u32>> needed(parts);
    const size_t per_part = (program.functions.size() + parts - 1) / parts;
    for (size_t i = 0; i < program.functions.size(); ++i) {
        const Function& f = program.functions[i];
        FnWriter w(image, program, f);
        const size_t part = per_part ? i / per_part : 0;
        bodies[part] += w.run() + "\n";
        needed[part].insert(w.direct_calls().begin(), w.direct_calls().end());
    }
    std::vector<OutputFile> out;
    for (u32 p = 0; p < parts; ++p) {
        std::string text = file_header(o, "translated functions") + includes(image.kind) + declare(ns, needed[p]);
        text += fmt::format("namespace {} {{\n\n{}}}  // namespace {}\n", ns, bodies[p], ns);
        out.push_back({fmt::format("{}_fn{}.cpp", o.stem, p), std::move(text)});
    }

    std::set<u32> all;
    for (const Function& f : program.functions) all.insert(f.entry);
    std::string tables;
    if (image.kind == ModuleKind::Bios) {
        tables = bios_tables(image, program, o, false).text;
    } else if (!game_tables(image, program, o, &tables, warnings, error)) {
        return false;
    }
    std::string text = file_header(o, image.kind == ModuleKind::Bios ? "BIOS module tables" : "game module tables");
    text += includes(image.kind) + declare(ns, all);
    text += fmt::format("namespace {} {{\n", ns);
    if (!o.embed) text += "namespace {\n";
    text += "\n" + tables + "\n";
    text += "struct MarkStaticCode {\n    MarkStaticCode() { static_code_present = 1; }\n};\n";
    text += "MarkStaticCode s_mark;\n\n";
    if (!o.embed) text += "}  // namespace\n";
    text += fmt::format("}}  // namespace {}\n", ns);
    if (!o.embed) text += "\n" + (image.kind == ModuleKind::Bios ? bios_exports(ns) : game_exports(ns));
    out.push_back({o.stem + ".cpp", std::move(text)});
    *files = std::move(out);
    return true;
}

}  // namespace recomp
