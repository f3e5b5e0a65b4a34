// The translator programs end to end on files: what they write, and that
// bad input gives a message naming the address and leaves no file behind.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/game_config.h"
#include "core/boot/exe_image.h"
#include "platform/hash_sha256.h"
#include "tests/recompiler/mips_asm.h"
#include "tests/support/test_paths.h"
#include "tools/recompiler/recomp_main.h"

using namespace recomp;
using namespace asm_mips;

namespace {

// Each test lays out input files in a temporary folder, calls the translator's main function
// inside this process, and checks the exit status, the captured output and the files written.
// make_exe builds the smallest usable executable: a zeroed header with its magic, entry, load
// address and text size, then the code words. Inputs go through write or write_text, whose
// returned paths become arguments of run. The tests expect status 0 for success, 1 for a fault in
// the input and 2 for a fault in the arguments.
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

// The temporary stream closes within the statement, so the bytes are on disk when the path is
// returned. An existing file of that name is replaced, which the profile test relies on for
// bad.toml. Binary mode keeps the bytes unchanged.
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
    std::string out;
};

// Runs the translator as if from a command line. The argument list is taken by value, since the
// program's name is put in front and argv needs writable strings.
Outcome run(ModuleKind kind, std::vector<std::string> args) {
    args.insert(args.begin(), kind == ModuleKind::Bios ? "corvane-bios" : "corvane-game");
    std::vector<char*> argv;
    // These pointers refer to the strings inside args, so the list must not grow or shrink after
    // this loop.
    for (std::string& a : args) argv.push_back(a.data());
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const int status = recomp_main((int)argv.size(), argv.data(), kind);
    std::string out = testing::internal::GetCapturedStdout();
    // Both captures have to be ended on every call, because gtest allows one capture of a stream
    // at a time and the next run starts new ones.
    return {status, testing::internal::GetCapturedStderr(), out};
}

// A directory walk has no fixed order, so the names are sorted to compare with a literal list.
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
    // The entry function fills four words, which puts the function it calls at 0x80012000 + 0x10 =
    // 0x80012010.
    const std::string exe = write(dir, "game.exe", make_exe(0x80012000, 0x80012000,
                                                            {jal(0x80012010), nop(), jr(ra), nop(),
                                                             addiu(v0, v0, 1), jr(ra), nop()}));
    // This covers the forms a seeds file may take: a comment line, a blank line, an address with a
    // name after it, and one without the 0x prefix.
    const std::string seeds = write_text(dir, "seeds.txt", "# entry points\n0x80012010 helper\n\n80012000\n");
    const Outcome r = run(ModuleKind::Game, {exe, "--seeds", seeds, "--out-dir", out, "--stem", "game", "--parts", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Two parts give two function files beside the main one. The function at the higher address is
    // then looked for in part 1.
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
    // Output of an earlier run under the same stem as the cases use. A failed run must neither
    // replace it nor add a file next to it.
    write_text(out, "game.cpp", "previous build");
    const std::string good = write(dir, "good.exe", make_exe(0x80012000, 0x80012000, {jr(ra), nop()}));
    // The bad word is the second one, hence the address 0x80012004 in the expected message.
    const std::string undecodable =
        write(dir, "bad.exe", make_exe(0x80012000, 0x80012000, {addiu(v0, v0, 1), 0x44000000, jr(ra), nop()}));
    std::vector<u8> cut = make_exe(0x80012000, 0x80012000, {jr(ra), nop(), nop(), nop()});
    // Four words are 16 bytes, and without the last 6 there are 10, so the data ends at 0x8001200A
    // while the header still promises 16.
    cut.resize(cut.size() - 6);
    const std::string truncated = write(dir, "cut.exe", cut);
    // 0x1000 bytes from 0xBFC00000 end at 0xBFC01000, the address the message must give.
    const std::string rom = write(dir, "short.bin", std::vector<u8>(0x1000, 0));
    const std::string bad_seeds = write_text(dir, "bad_seeds.txt", "0x80012000\nmain\n");

    struct Case {
        const char* what;
        ModuleKind kind;
        std::vector<std::string> args;
        // Every one of these must occur in the error output; their order there does not matter.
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
    // An unknown option is a fault in the arguments, so it gives 2 where the bad inputs above give
    // 1.
    EXPECT_EQ(run(ModuleKind::Game, {good, "--frobnicate"}).status, 2);
}

TEST(RecompCli, BiosModuleNeedsSeedsAndAWholeImage) {
    const std::string dir = test_temp_dir("recomp_cli_bios");
    std::vector<u8> image(0x80000, 0);
    const u32 words[] = {jr(ra), nop()};
    // Offset 0x100 in the image is address 0xBFC00100, the seed given below.
    std::memcpy(image.data() + 0x100, words, sizeof words);
    const std::string rom = write(dir, "bios.bin", image);
    // The image is whole here, so the missing seeds are the one thing left to refuse.
    EXPECT_NE(run(ModuleKind::Bios, {rom, "--out-dir", dir}).err.find("no seeds"), std::string::npos);
    const Outcome r = run(ModuleKind::Bios, {rom, "--seed", "0xBFC00100", "--out-dir", dir, "--patch-range", "0x100:0x120"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream in(dir + "/bios_module.cpp");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("{0x0100u, 0x0120u},"), std::string::npos);
    // 0x27B4 belongs to the default ranges, so finding it would mean that the given range was
    // added to them.
    EXPECT_EQ(text.str().find("0x27B4"), std::string::npos) << "given patch ranges replace the defaults";

    // --no-patch-ranges: a kernel that patches none of its code.
    ASSERT_EQ(run(ModuleKind::Bios, {rom, "--seed", "0xBFC00100", "--out-dir", dir, "--no-patch-ranges"}).status, 0);
    // The second run wrote to the same path, so the file is opened anew to read the new text.
    std::ifstream none(dir + "/bios_module.cpp");
    std::stringstream none_text;
    none_text << none.rdbuf();
    EXPECT_NE(none_text.str().find("k_patch_range_count = 0u;"), std::string::npos);
    EXPECT_EQ(none_text.str().find("0x27B4"), std::string::npos);
}

// A BIOS profile names the image, seeds and output; the ROM templates of
// its vector tables add their functions as seeds.
TEST(RecompCli, BiosProfileDrivesTheTranslation) {
    const std::string dir = test_temp_dir("recomp_cli_profile");
    write_text(dir, "CMakeLists.txt", "");   // marks the project root the profile's paths start from
    std::vector<u8> image(0x80000, 0);
    // The offset is the lambda's own copy and moves on by 4 for each word, so one call lays down
    // consecutive words.
    auto put_words = [&](u32 offset, std::initializer_list<u32> words) {
        for (u32 w : words) {
            std::memcpy(image.data() + offset, &w, 4);
            offset += 4;
        }
    };
    put_words(0x100, {jr(ra), nop()});                    // 0xBFC00100, seeded by file
    put_words(0x200, {addiu(v0, zero, 2), jr(ra), nop()}); // 0xBFC00200, from the table
    put_words(0x1E4D4, {jr(ra), nop()});                   // kernel 0x500, from the table
    // The profile's table_rom_addr 0xBFC00400 points at these two entries. One is a kernel RAM
    // address and the other a ROM address, so both kinds of table entry are covered.
    put_words(0x400, {0x00000500, 0xBFC00200});            // a vector table's ROM template
    write(dir, "bios.bin", image);
    write_text(dir, "bios.seeds", "0xBFC00100\n");
    u8 digest[32];
    // The digest is taken after the last word is placed. A later change to the image would make
    // the good profile fail its own hash check.
    sha256_compute(image.data(), image.size(), digest);
    // The part that the good profile shares with two of the bad ones. Each appends its own blocks,
    // so the appended text is what decides the outcome.
    const std::string common =
        "[program]\nname = \"TESTBIOS\"\nrom = \"bios.bin\"\nload_address = \"0xBFC00000\"\ntext_size = \"0x80000\"\n"
        "[recompiler]\nseeds = \"bios.seeds\"\nout_dir = \"out\"\nout_stem = \"tb\"\n"
        "[[recompiler.bios_vectors]]\nram_addr = \"0xA0\"\nindex_reg = 9\ntable_rom_addr = \"0xBFC00400\"\n"
        "table_count = 2\n"
        "[recompiler.runtime_exports]\nshell_entry_phys = \"0x30000\"\ndeliver_event_ret = \"0x1234\"\n";
    // Maps ROM to kernel RAM: 0x1FC1E4D4 goes to 0x500, and that is where the function at image
    // offset 0x1E4D4 was placed. The region is 0x1FC22B74 - 0x1FC1E4D4 = 0x46A0 bytes long.
    const std::string kernel_copy =
        "[[recompiler.address_model.copy]]\nname = \"kernel\"\nrom_lo = \"0x1FC1E4D4\"\nrom_hi = \"0x1FC22B74\"\n"
        "ram_lo = \"0x500\"\nruntime_base = \"0x500\"\ndispatch_key = \"ram\"\n";
    std::filesystem::create_directories(dir + "/out");
    const std::string good = write_text(dir, "good.toml", common + kernel_copy + "[image]\nsha256 = \"" +
                                                               sha256_hex(digest) + "\"\n");
    const Outcome r = run(ModuleKind::Bios, {"--profile", good});
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream in(dir + "/out/tb.cpp");
    std::stringstream text;
    text << in.rdbuf();
    // Kernel code is keyed by its RAM address, 0x500. ROM code is keyed by its physical address,
    // so 0xBFC00200 becomes 0x1FC00200, while the function's name keeps the full address.
    for (const char* want : {"{0x00000500u, 0u, f_00000500},", "{0x1FC00100u, 0u, f_BFC00100},",
                             "{0x1FC00200u, 0u, f_BFC00200},", "\"TESTBIOS\"", "0x1234u"})
        EXPECT_NE(text.str().find(want), std::string::npos) << want;

    struct Case {
        const char* what;
        std::string profile;
        const char* expect;
    } const cases[] = {
        {"moved kernel window",
         common + "[[recompiler.address_model.copy]]\nname = \"kernel\"\nrom_lo = \"0x1FC1E000\"\n"
                  "rom_hi = \"0x1FC22000\"\nram_lo = \"0x500\"\nruntime_base = \"0x500\"\ndispatch_key = \"ram\"\n",
         "copy region 'kernel' (ROM 0x1FC1E000..0x1FC22000 to 0x00000500, key \"ram\") is neither"},
        {"other image", common + "[image]\nsha256 = \"00\"\n", "the profile expects 00"},
        {"no [recompiler]", "[program]\nname = \"X\"\nrom = \"bios.bin\"\nload_address = \"0\"\ntext_size = \"0\"\n",
         "missing [recompiler] block"},
    };
    for (const Case& c : cases) {
        // The profile is rewritten under one name for each case, in the same folder, so its
        // relative paths still start from the marked project root.
        const Outcome bad = run(ModuleKind::Bios, {"--profile", write_text(dir, "bad.toml", c.profile)});
        EXPECT_EQ(bad.status, 1) << c.what;
        EXPECT_NE(bad.err.find(c.expect), std::string::npos) << c.what << ": " << bad.err;
    }
}

// corvane-game reads a game.toml through the runtime's own loader: the
// executable, seeds, output, patches and function lists, and it reports
// the configuration fingerprint the runtime computes.
TEST(RecompCli, GameTomlDrivesTheTranslation) {
    const std::string dir = test_temp_dir("recomp_cli_game_toml");
    write_text(dir, "CMakeLists.txt", "");   // the project root of the game.toml
    // The third function starts after eight words, at 0x80012020. No call and no seed leads to it,
    // so it is translated only if the list in the game.toml is honoured.
    write(dir, "game.exe", make_exe(0x80012000, 0x80012000,
                                    {jal(0x80012010), nop(), jr(ra), nop(),        // entry
                                     addiu(v0, v0, 1), jr(ra), nop(), nop(),        // 0x80012010, seeded by file
                                     addiu(v0, v0, 3), jr(ra), nop()}));            // 0x80012020, named by a list
    write_text(dir, "game.seeds", "0x80012010\n");
    std::filesystem::create_directories(dir + "/gen");
    // The hot_funcs address lies far past the image, which ends after 11 words at 0x8001202C; that
    // must give a warning and not a failure. The patch changes the immediate of addiu v0, v0 from
    // 1 to 0x123, which is 291.
    const std::string toml =
        "[game]\nname = \"T\"\nexe = \"game.exe\"\n"
        "[recompiler]\nseeds = \"game.seeds\"\nout_dir = \"gen\"\nout_stem = \"tg\"\n"
        "mod_function_entry_funcs = [\"0x80012020\"]\nhot_funcs = [\"0x80030000\"]\n"
        "[[recompiler.patch]]\nid = \"bump\"\naddress = \"0x80012010\"\nexpected = \"0x24420001\"\n"
        "replacement = \"0x24420123\"\n";
    const std::string game_toml = write_text(dir, "game.toml", toml);
    const Outcome r = run(ModuleKind::Game, {"--game-toml", game_toml});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("warning: hot_funcs 0x80030000 is not an instruction of"), std::string::npos) << r.err;
    std::string text;
    // The generated files are joined into one text, so the checks below do not depend on which
    // file a function lands in.
    for (const std::string& name : files_in(dir + "/gen")) {
        std::ifstream in(dir + "/gen/" + name);
        std::stringstream s;
        s << in.rdbuf();
        text += s.str();
    }
    EXPECT_NE(text.find("void f_80012020(CpuContext* ctx) {"), std::string::npos);
    EXPECT_NE(text.find("// 0x80012010  addiu v0, v0, 291\n"), std::string::npos) << "the patched word is translated";
    // The newline in the pattern matters: without it, any longer immediate that begins with 1
    // would match too.
    EXPECT_EQ(text.find("addiu v0, v0, 1\n"), std::string::npos);
    // The same fingerprint as the runtime's loader gives.
    char want[64];
    // The expected value comes from the runtime's own loader reading the same file, so a
    // difference between the two programs shows up here.
    std::snprintf(want, sizeof want, "corvane-game: configuration fingerprint 0x%08X\n",
                  config_fingerprint_recompiler_lists(config_load_game_toml(game_toml)));
    EXPECT_NE(r.out.find(want), std::string::npos) << r.out;

    // A command-line output folder wins; a configuration fault ends the run.
    std::filesystem::create_directories(dir + "/other");
    // The game.toml still names gen as its output, so files in the other folder prove that the
    // option overrides it.
    EXPECT_EQ(run(ModuleKind::Game, {"--game-toml", game_toml, "--out-dir", dir + "/other"}).status, 0);
    EXPECT_FALSE(files_in(dir + "/other").empty());
    // The added patch has an address of its own and repeats just the id, so the id alone must be
    // enough to refuse the file.
    const std::string bad = write_text(dir, "bad.toml", toml + "[[recompiler.patch]]\nid = \"bump\"\n"
                                                              "address = \"0x80012000\"\nexpected = \"0\"\n"
                                                              "replacement = \"0\"\n");
    const Outcome refused = run(ModuleKind::Game, {"--game-toml", bad});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("duplicate [[recompiler.patch]] id 'bump'"), std::string::npos) << refused.err;
}

}  // namespace

// Native-module mode: a RAM region with its entries and executed words
// into one module's C and the list of its functions' ranges; the cache
// folder names from a game.toml; argument faults.
TEST(RecompCli, NativeModuleFromARamRegion) {
    const std::string dir = test_temp_dir("recomp_cli_native");
    // Two functions back to back. The first is jr ra with its delay slot, 8 bytes, so nothing the
    // seed at 0x80100000 reaches leads on to the second at 0x80100008.
    const std::vector<u32> words = {jr(ra), addiu(v0, zero, 1), addiu(v0, v0, 2), jr(ra), nop()};
    std::vector<u8> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    const std::string ram = write(dir, "region.bin", bytes);
    // The three words of the second function, which the seed does not cover. The forms with and
    // without 0x are not mixed here: these lists are bare hex.
    const std::string executed = write_text(dir, "executed.txt", "80100008\n8010000C\n80100010\n");
    const std::string c = dir + "/module.c", listing = dir + "/functions.txt";
    const Outcome r = run(ModuleKind::Game, {"--native-module", c, "--ram", ram, "--base", "0x80100000", "--seed",
                                             "80100000", "--executed", executed, "--ranges-out", listing, "--pair-id",
                                             "0123456789ABCDEF"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream in(listing);
    const std::string ranges((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // F names an entry, and R gives a start and a length in hex: two words are 8 bytes and three
    // are C.
    EXPECT_EQ(ranges, "F 80100000\nR 80100000 8\nF 80100008\nR 80100008 C\n") << "the executed run starts a function";
    std::ifstream source(c);
    const std::string text((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("CV_EXPORT void func_80100008(CpuContext* ctx) {"), std::string::npos);
    // The pair id is read as hex and comes back as a 64-bit constant, so its leading zero and all
    // 16 digits must survive.
    EXPECT_NE(text.find("return 0x0123456789ABCDEFull;"), std::string::npos);

    const std::string toml = write_text(dir, "game.toml",
                                        "[game]\nname = \"T\"\nid = \"T-1\"\nexe = \"game.exe\"\nload_address = "
                                        "\"0x80010000\"\nentry = \"0x80010000\"\ntext_size = \"0x1000\"\n"
                                        "[recompiler]\nseeds = \"s.txt\"\nout_dir = \".\"\nhot_funcs = [\"0x80100000\"]\n");
    const Outcome names = run(ModuleKind::Game, {"--game-toml", toml, "--cache-names"});
    ASSERT_EQ(names.status, 0) << names.err;
    char want[96];
    // The gc field is the loader's configuration fingerprint as eight lower-case hex digits. The
    // rest is compared as literal text, so a change to any other part of the folder name needs
    // this string changed with it.
    std::snprintf(want, sizeof want, "game_id=T-1\nbuild_folder=cg18_0bea7895_gc%08x_f2\n",
                  config_fingerprint_recompiler_lists(config_load_game_toml(toml)));
    EXPECT_EQ(names.out, want);

    // Each entry breaks one rule about the arguments. The misaligned base ends in 2 where
    // instructions need a multiple of 4, and the bad pair id has 17 hex digits, one more than 64
    // bits can hold.
    const struct {
        const char* what;
        std::vector<std::string> args;
    } faults[] = {
        {"no base", {"--native-module", c, "--ram", ram}},
        {"an EXE too", {"--native-module", c, "--ram", ram, "--base", "80100000", "game.exe"}},
        {"misaligned base", {"--native-module", c, "--ram", ram, "--base", "80100002"}},
        {"bad pair id", {"--native-module", c, "--ram", ram, "--base", "80100000", "--pair-id", "12345678901234567"}},
        {"names without a game.toml", {"--cache-names"}},
    };
    for (const auto& f : faults) EXPECT_EQ(run(ModuleKind::Game, f.args).status, 2) << f.what;
    // These arguments are well formed and the file is what is missing, so the status is 1 and not
    // 2.
    EXPECT_EQ(run(ModuleKind::Game, {"--native-module", c, "--ram", dir + "/missing.bin", "--base", "80100000",
                                     "--seed", "80100000"})
                  .status,
              1);
}
