// The translator programs end to end on files: what they write, and that
// bad input gives a message naming the address and leaves no file behind.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/exe_image.h"
#include "tests/recompiler/mips_asm.h"
#include "tests/support/test_paths.h"
#include "tools/recompiler/recomp_main.h"

using namespace recomp;
using namespace asm_mips;

namespace {

std::vector<u8> make_exe(u32 load, u32 entry, const std::vector<u32>& words) {
    std::vector<u8> b(EXE_HEADER_SIZE + words.size() * 4, 0);
    std::memcpy(b.data(), "PS-X EXE", 8);
    auto put = [&](u32 off, u32 v) { std::memcpy(b.data() + off, &v, 4); };
    put(EXE_OFF_ENTRY_PC, entry);
    put(EXE_OFF_LOAD_ADDRESS, load);
    put(EXE_OFF_TEXT_SIZE, (u32)words.size() * 4);
    std::memcpy(b.data() + EXE_HEADER_SIZE, words.data(), words.size() * 4);
    return b;
}

std::string write(const std::string& dir, const std::string& name, const std::vector<u8>& bytes) {
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
    return path;
}

std::string write_text(const std::string& dir, const std::string& name, const std::string& text) {
    return write(dir, name, std::vector<u8>(text.begin(), text.end()));
}

struct Outcome {
    int status;
    std::string err;
};

Outcome run(ModuleKind kind, std::vector<std::string> args) {
    args.insert(args.begin(), kind == ModuleKind::Bios ? "corvane-bios" : "corvane-game");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const int status = recomp_main((int)argv.size(), argv.data(), kind);
    testing::internal::GetCapturedStdout();
    return {status, testing::internal::GetCapturedStderr()};
}

std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(RecompCli, GameModuleFilesFromAnExe) {
    const std::string dir = test_temp_dir("recomp_cli_game");
    const std::string out = dir + "/out";
    std::filesystem::create_directories(out);
    const std::string exe = write(dir, "game.exe", make_exe(0x80012000, 0x80012000,
                                                            {jal(0x80012010), nop(), jr(ra), nop(),
                                                             addiu(v0, v0, 1), jr(ra), nop()}));
    const std::string seeds = write_text(dir, "seeds.txt", "# entry points\n0x80012010 helper\n\n80012000\n");
    const Outcome r = run(ModuleKind::Game, {exe, "--seeds", seeds, "--out-dir", out, "--stem", "game", "--parts", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(files_in(out), (std::vector<std::string>{"game.cpp", "game_fn0.cpp", "game_fn1.cpp"}));
    std::ifstream in(out + "/game_fn1.cpp");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("void f_80012010(CpuContext* ctx) {"), std::string::npos);
}

TEST(RecompCli, BadInputNamesTheAddressAndWritesNothing) {
    const std::string dir = test_temp_dir("recomp_cli_bad");
    const std::string out = dir + "/out";
    std::filesystem::create_directories(out);
    write_text(out, "game.cpp", "previous build");
    const std::string good = write(dir, "good.exe", make_exe(0x80012000, 0x80012000, {jr(ra), nop()}));
    const std::string undecodable =
        write(dir, "bad.exe", make_exe(0x80012000, 0x80012000, {addiu(v0, v0, 1), 0x44000000, jr(ra), nop()}));
    std::vector<u8> cut = make_exe(0x80012000, 0x80012000, {jr(ra), nop(), nop(), nop()});
    cut.resize(cut.size() - 6);
    const std::string truncated = write(dir, "cut.exe", cut);
    const std::string rom = write(dir, "short.bin", std::vector<u8>(0x1000, 0));
    const std::string bad_seeds = write_text(dir, "bad_seeds.txt", "0x80012000\nmain\n");

    struct Case {
        const char* what;
        ModuleKind kind;
        std::vector<std::string> args;
        std::vector<const char*> expect;
    } const cases[] = {
        {"seed outside", ModuleKind::Game, {good, "--seed", "0x80030000"}, {"seed 0x80030000 lies outside", "0x80012000"}},
        {"undecodable word", ModuleKind::Game, {undecodable}, {"undecodable word 0x44000000", "at 0x80012004"}},
        {"truncated exe", ModuleKind::Game, {truncated}, {"cut.exe", "0x8001200A"}},
        {"truncated rom", ModuleKind::Bios, {rom, "--seed", "0xBFC00000"}, {"truncated BIOS image", "0xBFC01000"}},
        {"bad seeds line", ModuleKind::Game, {good, "--seeds", bad_seeds}, {"bad_seeds.txt:2: not an address: 'main'"}},
        {"patch mismatch", ModuleKind::Game, {good, "--patch", "80012004:00000001:00000000"},
         {"patch at 0x80012004 expects 0x00000001, the image holds 0x00000000"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--out-dir", out, "--stem", "game"});
        const Outcome r = run(c.kind, args);
        EXPECT_EQ(r.status, 1) << c.what;
        for (const char* e : c.expect) EXPECT_NE(r.err.find(e), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(files_in(out), std::vector<std::string>{"game.cpp"}) << c.what;
    }
    std::ifstream in(out + "/game.cpp");
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "previous build");
    EXPECT_EQ(run(ModuleKind::Game, {good, "--frobnicate"}).status, 2);
}

TEST(RecompCli, BiosModuleNeedsSeedsAndAWholeImage) {
    const std::string dir = test_temp_dir("recomp_cli_bios");
    std::vector<u8> image(0x80000, 0);
    const u32 words[] = {jr(ra), nop()};
    std::memcpy(image.data() + 0x100, words, sizeof words);
    const std::string rom = write(dir, "bios.bin", image);
    EXPECT_NE(run(ModuleKind::Bios, {rom, "--out-dir", dir}).err.find("no seeds"), std::string::npos);
    const Outcome r = run(ModuleKind::Bios, {rom, "--seed", "0xBFC00100", "--out-dir", dir, "--patch-range", "0x100:0x120"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream in(dir + "/bios_module.cpp");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("{0x0100u, 0x0120u},"), std::string::npos);
    EXPECT_EQ(text.str().find("0x27B4"), std::string::npos) << "given patch ranges replace the defaults";
}

}  // namespace
