// Programs that are not the translated game, booted by exe_runner --bios:
// each guest/tests fixture (the BIOS fixture programs included) must print the same text, stop the same way and
// leave the same result words whether RAM code may run translated or all of
// it is interpreted (PSX_FORCE_INTERP=1). The game module's translated
// functions may run only where RAM holds the bytes they were translated
// from; foreign_text puts code of its own where the default game's
// functions are.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/bios/bios_paths.h"
#include "tests/support/run_program.h"
#include "tests/support/test_paths.h"

namespace {

constexpr size_t RESULTS = 0x180000, RESULT_BYTES = 256;

struct EndState {
    std::string text;      // TTY text and the stop line without its run-dependent counts
    std::string results;   // the result words
};

// Drops " name=value" from a stop line.
void drop_field(std::string* line, const char* name) {
    const std::string key = std::string(" ") + name + "=";
    const size_t at = line->find(key);
    if (at == std::string::npos) return;
    line->erase(at, line->find_first_of(" \n", at + key.size()) - at);
}

// A fixture's name: its path under guest/tests without ".exe" ("arith",
// "bios/printf").
EndState run(const std::string& name, bool interpreted) {
    const std::string dir = test_temp_dir("foreign_program");
    std::string file = name;
    std::replace(file.begin(), file.end(), '/', '_');
    const std::string ram = dir + "/" + file + (interpreted ? ".interp" : ".translated") + ".ram";
    std::vector<std::string> env;
    if (interpreted) env.push_back("PSX_FORCE_INTERP=1");
    // The BIOS fixtures wait for VBlanks and timers: they get the cycles
    // their own test gives them.
    const bool bios_program = name.rfind("bios/", 0) == 0;
    const ProgramRun r = run_program(bios_build_path("tools/exe_runner/exe_runner"),
                                     {"--bios", bios_image_path(), "--max-cycles", bios_program ? "100000000" : "20000000",
                                      "--dump-ram", ram, "--exe", bios_build_path("guest/tests/" + name + ".exe")},
                                     env, dir);
    EndState s;
    s.text = r.out + r.err + "exit " + std::to_string(r.exit_code);
    drop_field(&s.text, "cycles");
    drop_field(&s.text, "bless_verified");
    std::ifstream in(ram, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() >= RESULTS + RESULT_BYTES) s.results = bytes.substr(RESULTS, RESULT_BYTES);
    return s;
}

// The bare fixtures and the BIOS fixture programs (not the disc ones).
std::vector<std::string> fixture_names(void) {
    std::vector<std::string> names;
    for (const char* folder : {"", "bios/"}) {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(bios_build_path("guest/tests/" + std::string(folder)), ec))
            if (e.path().extension() == ".exe") names.push_back(folder + e.path().stem().string());
    }
    std::sort(names.begin(), names.end());
    if (names.empty()) names.push_back("none_built");
    return names;
}

class ForeignProgram : public ::testing::TestWithParam<std::string> {};

TEST_P(ForeignProgram, EndsAsWhenInterpreted) {
    const std::string& name = GetParam();
    if (!std::ifstream(bios_build_path("guest/tests/" + name + ".exe"))) GTEST_SKIP() << "fixtures not built";
    const EndState t = run(name, false);
    const EndState i = run(name, true);
    EXPECT_EQ(t.text, i.text) << name;
    EXPECT_EQ(t.results, i.results) << name << ": result words (none: a run that halts writes no dump)";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ForeignProgram, ::testing::ValuesIn(fixture_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string n = info.param;
                             std::replace(n.begin(), n.end(), '/', '_');
                             return n;
                         });

// The program over the default game's code finishes, and its words are the
// ones the sled gives.
TEST(ForeignProgram, CodeOverTheGamesFunctionsRunsAsItIs) {
    if (!std::ifstream(bios_build_path("guest/tests/foreign_text.exe"))) GTEST_SKIP() << "fixtures not built";
    const EndState t = run("foreign_text", false);
    ASSERT_EQ(t.results.size(), RESULT_BYTES);
    auto word = [&](size_t at) {
        return (unsigned)(unsigned char)t.results[at] | (unsigned)(unsigned char)t.results[at + 1] << 8 |
               (unsigned)(unsigned char)t.results[at + 2] << 16 | (unsigned)(unsigned char)t.results[at + 3] << 24;
    };
    EXPECT_EQ(word(0), 0x9300u);
    EXPECT_EQ(word(4), 0xC1D55400u);
    EXPECT_EQ(word(8), 0xD0D0D0D0u) << "the done mark";
}

}  // namespace
