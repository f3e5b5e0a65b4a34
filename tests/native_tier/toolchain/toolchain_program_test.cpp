// The overlay toolchain folder end to end: a program's run captured by
// exe_runner --capture, compiled by compile_overlays.py (the folder's
// interpreter, translator and compilers) with gcc and with tcc, then run
// again with the cache: the modules export exactly what the loader looks
// for, run natively, and the run ends as the interpreted one (stop PC,
// cycle count, RAM and VRAM).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

std::string build_path(const std::string& rel) { return std::string(CORVANE_BINARY_DIR) + "/" + rel; }
const std::string k_runner = build_path("tools/exe_runner/exe_runner");
const std::string k_toolchain = build_path("overlay_toolchain");
const std::string k_python = k_toolchain + "/python/python";

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::vector<std::string> k_env = {"PATH=/usr/bin:/bin", "SDL_AUDIODRIVER=dummy"};

// The stop line without its counts of native calls, and those.
struct Stop {
    std::string line;
    unsigned long long native = 0;
};

Stop parse_stop(const std::string& out) {
    Stop s;
    std::smatch m;
    if (std::regex_search(out, m, std::regex(R"((stop=\S+ (pc=0x[0-9A-F]+ )?(code=\d+ )?cycles=\d+))"))) s.line = m[1];
    if (std::regex_search(out, m, std::regex(R"( native=(\d+))"))) s.native = std::stoull(m[1]);
    return s;
}

struct Compiled {
    int exit_code = -1;
    std::vector<std::string> modules;   // the published paths
    std::string result, out, err;
};

Compiled compile(const std::string& captures, const std::string& toml, const std::string& out_dir,
                 const std::string& compiler) {
    const ProgramRun r = run_program(k_python,
                                     {k_toolchain + "/compile_overlays.py", "--captures", captures, "--game-toml", toml,
                                      "--recompiler", k_toolchain + "/corvane-game", "--runtime-include",
                                      k_toolchain + "/include", "--project-root", k_toolchain, "--out-dir", out_dir,
                                      "--cps", "--compiler", compiler},
                                     k_env, "");
    Compiled c;
    c.exit_code = r.exit_code;
    c.out = r.out;
    c.err = r.err;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("PSX_SHARD_PUBLISHED ", 0) == 0) c.modules.push_back(line.substr(20));
        else if (line.rfind("PSX_SHARD_RESULT ", 0) == 0) c.result = line;
    }
    return c;
}

// The exports a module must have: the four of the interface and one per
// function of its manifest. tcc adds the linker's own symbols (leading _).
void expect_exports(const std::string& module) {
    std::set<std::string> want = {"overlay_abi", "overlay_pair_id", "overlay_init", "overlay_flush_cycles"};
    std::istringstream manifest(read_file(module.substr(0, module.size() - 3) + ".ranges"));
    for (std::string line; std::getline(manifest, line);)
        if (line.rfind("F ", 0) == 0) want.insert("func_" + line.substr(2, 8));
    int status = 0;
    std::istringstream nm(run_shell_capture("nm -D --defined-only '" + module + "'", &status));
    ASSERT_EQ(status, 0) << module;
    std::set<std::string> have;
    for (std::string line; std::getline(nm, line);) {
        const std::string name = line.substr(line.rfind(' ') + 1);
        if (!name.empty() && name[0] != '_') have.insert(name);
    }
    EXPECT_EQ(have, want) << module;
}

class ToolchainProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(k_python) || !fs::exists(k_runner)) GTEST_SKIP() << "no toolchain folder or exe_runner";
        static std::atomic<int> serial{0};
        dir_ = test_temp_dir("toolchain-program-" + std::to_string(serial++));
    }
    Stop run(const std::vector<std::string>& program, const std::string& tag, const std::vector<std::string>& extra,
             int want_exit = 0) {
        std::vector<std::string> args = program;
        args.insert(args.end(), {"--dump-ram", dir_ + "/" + tag + ".ram", "--dump-vram", dir_ + "/" + tag + ".vram"});
        args.insert(args.end(), extra.begin(), extra.end());
        const ProgramRun r = run_program(k_runner, args, k_env, dir_);
        EXPECT_EQ(r.exit_code, want_exit) << tag << ": " << r.out << r.err;
        return parse_stop(r.out);
    }
    // The capture compiled with `compiler` into a cache of its own: every
    // module published, exporting what the loader looks for. The cache
    // folder, or empty when the run failed.
    std::string compile_checked(const std::string& capture, const std::string& toml, const std::string& compiler) {
        const std::string cache = dir_ + "/cache-" + compiler;
        const Compiled c = compile(capture, toml, cache, compiler);
        EXPECT_EQ(c.exit_code, 0) << c.out << c.err;
        EXPECT_FALSE(c.modules.empty()) << c.out;
        EXPECT_EQ(c.result, "PSX_SHARD_RESULT ok=" + std::to_string(c.modules.size()) + " failed=0 skipped=0");
        for (const std::string& m : c.modules) {
            EXPECT_TRUE(fs::path(m).is_absolute() && fs::exists(m)) << m;
            expect_exports(m);
        }
        return c.exit_code == 0 && !c.modules.empty() ? cache : std::string();
    }
    void expect_same_dumps(const std::string& a, const std::string& b, bool vram = true) {
        EXPECT_TRUE(read_file(dir_ + "/" + a + ".ram") == read_file(dir_ + "/" + b + ".ram")) << b << ": RAM differs";
        if (vram) {
            EXPECT_TRUE(read_file(dir_ + "/" + a + ".vram") == read_file(dir_ + "/" + b + ".vram"))
                << b << ": VRAM differs";
        }
    }
    std::string dir_;
};

TEST_F(ToolchainProgram, TheDefaultGamesOverlayRunsNativelyFromGccAndTccModules) {
    const std::string disc = build_path("demo/corvane-demo.cue"), toml = build_path("demo/game.toml");
    const std::string bios = build_path("bios/openbios.bin");
    if (!fs::exists(disc) || !fs::exists(bios)) GTEST_SKIP() << "the build has no default game";
    const std::vector<std::string> program = {"--bios", bios, "--disc", disc, "--max-cycles", "150000000"};
    const std::string capture = dir_ + "/overlay_captures.json";
    const Stop interp = run(program, "interp", {"--capture", capture});
    ASSERT_FALSE(interp.line.empty());
    for (const std::string compiler : {"gcc", "tcc"}) {
        SCOPED_TRACE(compiler);
        const std::string cache = compile_checked(capture, toml, compiler);
        ASSERT_FALSE(cache.empty());
        const Stop native = run(program, compiler, {"--game", toml, "--native-cache", cache});
        EXPECT_GT(native.native, 0u) << "the overlay ran natively";
        EXPECT_EQ(native.line, interp.line);
        expect_same_dumps("interp", compiler);
    }
}

// The guest fixtures, run bare until their final loop: natively they end
// on the same stop line (PC and cycle count) with the same RAM and VRAM.
// Left out: the programs whose runs halt (halt_break, recurse_forever:
// exe_runner writes no capture then). The VBlank waits enter their module
// function in the middle of a loop, at a block above the function's first
// one; native_overlay rewrites its own code while a function runs.
struct FixtureRow {
    const char* name;
};
const FixtureRow k_fixtures[] = {
    {"arith"},          {"branches"},      {"cdrom"},          {"cdrom_xa"},        {"cpu_speed"},
    {"draw_blocks"},    {"draw_mask"},     {"draw_rects_lines"}, {"draw_textures"}, {"draw_triangles"},
    {"exceptions"},     {"foreign_text"},  {"geometry_scene"}, {"memory"},          {"muldiv"},
    {"native_overlay"}, {"refused"},       {"shifts"},         {"sio_pad_card"},    {"spu_tone"},
    {"start"},          {"vblank_busy"},   {"vblank_wait"},    {"vertex_tracking"}, {"ws_hud"},
    {"ws_sites"},
};

const char* const k_fixture_toml =
    "[game]\nname = \"Fixture\"\nid = \"fixture\"\nexe = \"nothing.exe\"\nload_address = \"0x80010000\"\n"
    "entry = \"0x80010000\"\ntext_size = \"0x1000\"\n[recompiler]\nseeds = \"seeds.txt\"\nout_dir = \".\"\n";

class ToolchainFixture : public ToolchainProgram, public ::testing::WithParamInterface<FixtureRow> {};

TEST_P(ToolchainFixture, RunsNativelyAsInterpreted) {
    const FixtureRow& row = GetParam();
    const std::string exe = build_path(std::string("guest/tests/") + row.name + ".exe");
    if (!fs::exists(exe)) GTEST_SKIP() << "the guest fixtures were not built";
    const std::string toml = dir_ + "/game.toml", capture = dir_ + "/captures.json";
    std::ofstream(toml) << k_fixture_toml;
    const std::vector<std::string> program = {"--exe", exe, "--until-loop", "--max-cycles", "200000000"};
    const int want_exit = std::string(row.name) == "refused" ? 1 : 0;
    const Stop interp = run(program, "interp", {"--capture", capture}, want_exit);
    ASSERT_FALSE(interp.line.empty());
    for (const std::string compiler : {"gcc", "tcc"}) {
        SCOPED_TRACE(compiler);
        const std::string cache = compile_checked(capture, toml, compiler);
        ASSERT_FALSE(cache.empty());
        const Stop native = run(program, compiler, {"--game", toml, "--native-cache", cache}, want_exit);
        EXPECT_EQ(native.line, interp.line);
        expect_same_dumps("interp", compiler);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ToolchainFixture, ::testing::ValuesIn(k_fixtures),
                         [](const ::testing::TestParamInfo<FixtureRow>& info) { return std::string(info.param.name); });

}  // namespace
