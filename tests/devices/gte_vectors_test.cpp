// Register-level GTE cases recorded on a console: each writes all 64
// registers (data by MTC2, control by CTC2, in index order), runs one
// command, and reads all 64 back. They run through the same entry points
// translated code uses.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/abi/cpu_context.h"
#include "devices/gte.h"
#include "tests/support/test_paths.h"

namespace {

// One recorded case. Indices 0-31 of both arrays are data registers and 32-63 are control
// registers, so control register n sits at 32 + n.
struct VectorCase {
    std::string name;     // "Test N" of the log
    u32 writes[64];
    int function = -1;    // -1: no command (register rules alone)
    u32 command = 0;
    std::string command_text;
    u32 expected[64];
};

bool parse_reg_line(const std::string& line, char dir, int* index, u32* value) {
    char d = 0;
    unsigned v = 0;
    // %c does not skip blanks, so the direction sign must be the very first character. The index
    // may already be overwritten when this returns false, so callers use it only on success.
    if (std::sscanf(line.c_str(), "%c r[%d] = 0x%x", &d, index, &v) != 3 || d != dir) return false;
    *value = v;
    return *index >= 0 && *index < 64;
}

// The log: "Test N", 64 "> r[i] = 0x..", "GTE 0xNN NAME (sf=, lm=, tx=, vx=, mx=)"
// (absent for the register-only group), 64 "< r[i] = 0x..".
std::vector<VectorCase> load_cases(const std::string& path) {
    std::ifstream in(path);
    std::vector<VectorCase> out;
    VectorCase cur;
    int writes = 0, reads = 0;
    std::string line;
    // Stores the case only if it has a name and all 64 writes and reads, then starts afresh. An
    // incomplete case is dropped without a message; the count check in the test is what notices
    // it.
    auto flush = [&] {
        if (!cur.name.empty() && writes == 64 && reads == 64) out.push_back(cur);
        cur = VectorCase{};
        writes = reads = 0;
    };
    while (std::getline(in, line)) {
        int index;
        u32 value;
        if (line.rfind("Test ", 0) == 0) {
            flush();
            cur.name = line;
        } else if (parse_reg_line(line, '>', &index, &value)) {
            // Registers must come in order from 0. A skipped or repeated index stops the count
            // below 64, so the case is dropped, and the index check in parse_reg_line keeps the
            // count from running past the array.
            if (index == writes) cur.writes[writes++] = value;
        } else if (parse_reg_line(line, '<', &index, &value)) {
            if (index == reads) cur.expected[reads++] = value;
        } else if (line.rfind("GTE 0x", 0) == 0) {
            unsigned fn, sf, lm, tx, vx, mx;
            char name[16];
            if (std::sscanf(line.c_str(), "GTE 0x%x %15s (sf=%u, lm=%u, tx=%u, vx=%u, mx=%u)", &fn, name, &sf, &lm,
                            &tx, &vx, &mx) == 7) {
                cur.function = (int)fn;
                // Rebuilds the command word from the logged fields: function 0x30 with sf=1 and
                // the rest 0 gives 0x80030.
                cur.command = fn | sf << 19 | mx << 17 | vx << 15 | tx << 13 | lm << 10;
                cur.command_text = line;
            }
        }
    }
    // No further "Test" line follows the last case, so it has to be stored here.
    flush();
    return out;
}

const char* const k_data_names[32] = {
    "VXY0", "VZ0", "VXY1", "VZ1", "VXY2", "VZ2", "RGBC", "OTZ", "IR0", "IR1", "IR2", "IR3", "SXY0", "SXY1",
    "SXY2", "SXYP", "SZ0", "SZ1", "SZ2", "SZ3", "RGB0", "RGB1", "RGB2", "RES1", "MAC0", "MAC1", "MAC2", "MAC3",
    "IRGB", "ORGB", "LZCS", "LZCR"};
const char* const k_ctrl_names[32] = {
    "RT11RT12", "RT13RT21", "RT22RT23", "RT31RT32", "RT33", "TRX", "TRY", "TRZ", "L11L12", "L13L21", "L22L23",
    "L31L32", "L33", "RBK", "GBK", "BBK", "LR1LR2", "LR3LG1", "LG2LG3", "LB1LB2", "LB3", "RFC", "GFC", "BFC",
    "OFX", "OFY", "H", "DQA", "DQB", "ZSF3", "ZSF4", "FLAG"};

TEST(GteVectors, EveryRegisterOfEveryRecordedCaseMatches) {
    std::vector<VectorCase> cases = load_cases(test_source_path("tests/devices/data/gte/gte_vectors_public.log"));
    ASSERT_EQ(cases.size(), 575u) << "the log did not parse completely";
    int failed_cases = 0;
    for (const VectorCase& c : cases) {
        CpuContext ctx;
        std::memset(&ctx, 0, sizeof ctx);
        // Index order matters because some writes change other registers: r15 pushes the screen
        // FIFO, leaving in SXY0 the word written to r13, and r28 overwrites the IR1-IR3 written at
        // r9-r11.
        for (u32 r = 0; r < 32; ++r) gte_write_data_register(&ctx, r, c.writes[r]);
        for (u32 r = 0; r < 32; ++r) gte_write_control_register(&ctx, r, c.writes[32 + r]);
        if (c.function >= 0) gte_command(&ctx, c.command, 0);
        int wrong = 0;
        for (u32 r = 0; r < 64; ++r) {
            u32 got = r < 32 ? gte_read_data_register(&ctx, r) : gte_read_control_register(&ctx, r - 32);
            if (got == c.expected[r]) continue;
            ++wrong;
            // Not fatal, so one run reports each differing register of each case.
            ADD_FAILURE() << c.name << " " << (c.function >= 0 ? c.command_text : "(no command)") << ": "
                          << (r < 32 ? k_data_names[r] : k_ctrl_names[r - 32]) << " (r" << r << ") expected 0x"
                          << std::hex << c.expected[r] << " got 0x" << got;
        }
        if (wrong) ++failed_cases;
    }
    EXPECT_EQ(failed_cases, 0);
}

}  // namespace
