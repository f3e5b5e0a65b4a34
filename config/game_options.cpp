// The game_options.toml loader and the ALU-source test of instruction words.
#include "config/game_options.h"

#include <climits>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

#include "config/config_toml.h"
#include "config/config_values.h"
#include "config/persistent_options.h"

namespace fs = std::filesystem;

namespace {

GameOptionSpec read_option(const toml::value& e) {
    GameOptionSpec o;
    // The name is read first because the later error messages quote it.
    o.name = config_get_string(e, "name");
    o.addr = config_get_hex(e, "addr", fmt::format("game_options [[option]] '{}' addr", o.name));
    o.size = (i32)(u32)(u64)config_get_integer(e, "size");
    if (o.size != 1 && o.size != 2)
        throw std::runtime_error(fmt::format("game_options [[option]] '{}' size must be 1 or 2: {}", o.name, o.size));
    if (e.contains("init_store_pc"))
        o.init_store_pc = config_get_hex(e, "init_store_pc", fmt::format("game_options '{}' init_store_pc", o.name));
    // A min counts only together with max; alone it is ignored and range_set stays false. With max
    // alone, min stays 0, so a lone max of -1 is rejected.
    if (e.contains("max")) {
        o.max = config_get_integer(e, "max");
        if (e.contains("min")) o.min = config_get_integer(e, "min");
        if (o.max < o.min)
            throw std::runtime_error(fmt::format("game_options '{}' max ({}) < min ({})", o.name, o.max, o.min));
        o.range_set = true;
    }
    return o;
}

}  // namespace

std::vector<GameOptionSpec> config_load_game_options(const fs::path& path) {
    std::vector<GameOptionSpec> list;
    if (path.empty()) return list;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    // Absence is answered here, before the parser is called with its "not found" message. A path
    // whose status cannot be read also gives an empty list.
    if (ec || st.type() == fs::file_type::not_found) return list;
    fs::path absolute;
    const toml::value root = config_parse_toml_file(path, "game options not found: ", &absolute);
    if (!root.contains("option")) return list;
    for (const toml::value& e : toml::find(root, "option").as_array()) list.push_back(read_option(e));
    return list;
}

bool config_insn_reads_register(u32 insn, u32 reg) {
    // Register 0 is hardwired to zero on MIPS. Without this test the all-zero word, a SLL with rt
    // 0, would count as reading it.
    if (reg < 1 || reg > 31) return false;
    const u32 op = insn >> 26, rs = (insn >> 21) & 31, rt = (insn >> 16) & 31, funct = insn & 63;
    // The target rt is not a source here: 0x24420001 has op 9 and rs 2, so only register 2
    // matches. LUI, op 15, has no source register and stays outside the range.
    if (op >= 8 && op <= 14) return rs == reg;   // ADDI ADDIU SLTI SLTIU ANDI ORI XORI
    if (op != 0) return false;
    switch (funct) {
    // Shifts by a constant take their operand from rt; rs holds no source.
    case 0x00: case 0x02: case 0x03:             // SLL SRL SRA
        return rt == reg;
    case 0x04: case 0x06: case 0x07:             // SLLV SRLV SRAV
    case 0x20: case 0x21: case 0x22: case 0x23:  // ADD ADDU SUB SUBU
    case 0x24: case 0x25: case 0x26: case 0x27:  // AND OR XOR NOR
    case 0x2A: case 0x2B:                        // SLT SLTU
        return rs == reg || rt == reg;
    default:
        return false;
    }
}

// Splits the options into parallel arrays in which one index describes one option, so each pass
// must push to all five.
void config_arm_persistent_options(const std::vector<GameOptionSpec>& options, const std::string& path) {
    std::vector<u32> addrs;
    std::vector<i32> sizes, mins, maxs;
    std::vector<const char*> names;
    for (const GameOptionSpec& o : options) {
        addrs.push_back(o.addr);
        sizes.push_back(o.size);
        // Borrows the text inside the caller's list. The loop variable must stay a reference,
        // since pointers into a copy would dangle before the call below.
        names.push_back(o.name.c_str());
        // Without a range the full i32 span is passed, which excludes no value.
        mins.push_back(o.range_set ? (i32)o.min : INT_MIN);
        maxs.push_back(o.range_set ? (i32)o.max : INT_MAX);
    }
    // With no options the count is 0 and the data() pointers may be null.
    config_load_persistent_options(path.c_str(), addrs.data(), sizes.data(), names.data(), mins.data(), maxs.data(),
                                   (i32)options.size());
}
