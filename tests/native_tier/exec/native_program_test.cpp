// exe_runner --native-cache over the guest fixture native_overlay.S and its
// hand-written module: the functions run natively and the run ends with
// the interpreted run's RAM, stop PC and cycle count (VBlank frames
// included); the rewritten function is not run from the old module again;
// diff mode shadows and keeps the interpreter's results; native-off and
// interrupts through the gate (no unit defer) change nothing either.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "guest/tests/native_overlay.h"
#include "native_tier/cache/overlay_cache_layout.h"
#include "platform/hash_crc32.h"
#include "platform/types.h"
#include "tests/support/run_program.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

std::string build_path(const std::string& rel) { return std::string(CORVANE_BINARY_DIR) + "/" + rel; }
const std::string k_runner = build_path("tools/exe_runner/exe_runner");
const std::string k_fixture = build_path("guest/tests/native_overlay.exe");

std::vector<u8> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

u32 word_at(const std::vector<u8>& b, size_t at) {
    return (u32)b[at] | (u32)b[at + 1] << 8 | (u32)b[at + 2] << 16 | (u32)b[at + 3] << 24;
}

// The stop line's fields, without the native counts.
struct Stop {
    std::string line;   // stop, pc, cycles
    u64 native = 0, shadow = 0, divergences = 0;
    u32 first_div = 0;
};

Stop parse_stop(const std::string& out) {
    Stop s;
    std::smatch m;
    if (std::regex_search(out, m, std::regex(R"((stop=\S+ pc=0x[0-9A-F]+ cycles=\d+))"))) s.line = m[1];
    if (std::regex_search(out, m, std::regex(R"(native=(\d+))"))) s.native = std::stoull(m[1]);
    if (std::regex_search(out, m, std::regex(R"(shadow=(\d+) div=(\d+) first_div=0x([0-9A-F]+))"))) {
        s.shadow = std::stoull(m[1]);
        s.divergences = std::stoull(m[2]);
        s.first_div = (u32)std::stoul(m[3], nullptr, 16);
    }
    return s;
}

class NativeProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(k_fixture)) GTEST_SKIP() << "the guest fixtures were not built (no mipsel cross compiler)";
        static std::atomic<int> serial{0};
        dir_ = test_temp_dir("native-program-" + std::to_string(serial++));
    }
    // A cache tree holding the module built by `compiler`, its manifest's
    // CRCs taken from the fixture's text.
    std::string make_cache(const std::string& compiler) {
        const std::string module = std::string(CORVANE_NATIVE_TEST_MODULES) + "/" + compiler + "/fixture_overlay.so";
        if (!fs::exists(module)) return "";
        const std::string root = dir_ + "/cache-" + compiler;
        char build[NATIVE_CACHE_PATH_SIZE];
        native_cache_build_folder(build, sizeof build, root.c_str(), "fixture", compiler.c_str(), 0);
        fs::create_directories(build);
        fs::copy_file(module, std::string(build) + "/00100000_00000001.so");
        const std::vector<u8> exe = read_file(k_fixture);
        const u32 load = word_at(exe, 0x18);
        const struct {
            u32 entry, length;
        } functions[] = {{OV_EXACT, OV_EXACT_LEN},
                         {OV_SHORT, OV_SHORT_LEN},
                         {OV_SELFMOD, OV_SELFMOD_LEN},
                         {OV_FALLBACK, OV_FALLBACK_LEN},
                         {OV_CALLBACK, OV_CALLBACK_LEN}};
        std::ofstream ranges(std::string(build) + "/00100000_00000001.ranges");
        for (const auto& f : functions) {
            const u32 crc = crc32_compute(exe.data() + 0x800 + (f.entry - load), f.length);
            char line[96];
            std::snprintf(line, sizeof line, "F %08X %08X\nR %08X %X\n", f.entry, crc, f.entry, f.length);
            ranges << line;
        }
        return root;
    }
    // One run; its stop line and RAM dump.
    Stop run(const std::string& tag, const std::string& cache, const std::vector<std::string>& env,
             std::vector<u8>* ram) {
        const std::string dump = dir_ + "/" + tag + ".ram";
        std::vector<std::string> args = {"--exe", k_fixture, "--until-loop", "--dump-ram", dump};
        if (!cache.empty()) args.insert(args.end(), {"--native-cache", cache});
        const ProgramRun r = run_program(k_runner, args, env, dir_);
        EXPECT_EQ(r.exit_code, 0) << tag << ": " << r.err;
        *ram = read_file(dump);
        return parse_stop(r.out);
    }
    std::string dir_;
};

TEST_F(NativeProgram, NativeRunsEndAsTheInterpretedRun) {
    std::vector<u8> interp_ram;
    const Stop interp = run("interp", "", {}, &interp_ram);
    ASSERT_FALSE(interp.line.empty());
    ASSERT_EQ(interp_ram.size(), 0x200000u);
    // The results: the accumulator, the rewritten function's answer, frames.
    const u32 frames = word_at(interp_ram, 0x180008);
    EXPECT_GE(frames, 3u) << "VBlank interrupts arrived while the functions ran";
    EXPECT_EQ(word_at(interp_ram, 0x18000C), 0xD0D0D0D0u);

    for (const char* compiler : {"gcc", "tcc"}) {
        const std::string cache = make_cache(compiler);
        if (cache.empty()) continue;
        struct Case {
            const char* what;
            std::vector<std::string> env;
            u64 native;   // calls that ran natively
        };
        // 3,000 passes over ov_exact, ov_short and ov_callback, one of
        // ov_selfmod (it stores into its own code and is blacklisted);
        // ov_fallback never counts, and the rewritten ov_exact runs
        // interpreted.
        const Case cases[] = {
            {"native", {}, 9001},
            {"interrupts through the gate", {"PSX_OVERLAY_UNIT_DEFER=0"}, 9001},
            {"native off", {"PSX_OVERLAY_NATIVE_OFF=1"}, 0},
            {"native off 0 leaves it on", {"PSX_OVERLAY_NATIVE_OFF=0"}, 9001},
            // ov_short's 3,000 calls run interpreted (its KSEG1 alias, physically the same).
            {"ov_short blocked", {"PSX_NATIVE_BLOCK=0xA0100480"}, 6001},
            {"no warm-up", {"PSX_OVERLAY_IMAGE_WARM=n"}, 9001},
        };
        for (const Case& c : cases) {
            std::vector<u8> ram;
            const Stop s = run(std::string(compiler) + "-" + c.what, cache, c.env, &ram);
            EXPECT_EQ(s.line, interp.line) << compiler << ", " << c.what;
            EXPECT_EQ(s.native, c.native) << compiler << ", " << c.what;
            EXPECT_TRUE(ram == interp_ram) << compiler << ", " << c.what << ": the RAM differs";
        }
    }
}

TEST_F(NativeProgram, DiffModeShadowsAndKeepsTheInterpretersResults) {
    std::vector<u8> interp_ram, ram;
    const Stop interp = run("interp", "", {}, &interp_ram);
    const std::string cache = make_cache("gcc");
    ASSERT_FALSE(cache.empty());
    const Stop s = run("diff", cache, {"PSX_OVERLAY_DIFF=1"}, &ram);
    EXPECT_EQ(s.line, interp.line);
    EXPECT_TRUE(ram == interp_ram) << "the guest result is always the interpreter's";
    // ov_exact and ov_selfmod: 32 clean comparisons each, then native
    // (ov_selfmod is blacklisted at its first native run). ov_short
    // diverges with kind 15 at its first call and is never native again;
    // ov_fallback leaves no resume PC; ov_callback's guest call is
    // interpreted under the replay, which charges no cycles, so it differs
    // in cycles too.
    EXPECT_EQ(s.shadow, 32u + 32u + 3u);
    EXPECT_EQ(s.divergences, 3u);
    EXPECT_EQ(s.first_div, OV_SHORT & 0x1FFFFFFFu);
    EXPECT_EQ(s.native, (3000u - 32u) + 1u);
}

}  // namespace
