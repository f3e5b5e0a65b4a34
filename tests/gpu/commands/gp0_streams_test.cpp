// Runs the GP0 command-stream fixtures in tests/gpu/streams/*.gp0.
//
// Each case starts from a powered-on GPU on the recording backend with the
// drawing area opened to the whole VRAM (0,0)-(1023,511), then feeds its
// "gp0" and "gp1" words (hex) in order and compares:
//   expect <call>   the backend calls that match the current "watch"
//                   prefixes (all calls when none), in order and complete;
//   vram X Y V      one VRAM pixel afterwards (V hex).
// "watch p1 p2 ..." applies to the following cases of the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/gpu/gpu_test_util.h"
#include "tests/support/test_paths.h"

namespace {

struct VramCheck {
    u32 x, y, value;
};

struct StreamCase {
    std::string file, name;
    std::vector<std::string> watch;
    std::vector<std::pair<char, std::vector<u32>>> writes;   // '0' GP0, '1' GP1
    std::vector<std::string> expect;
    std::vector<VramCheck> vram;
};

std::vector<u32> hex_words(std::istringstream& in) {
    std::vector<u32> words;
    std::string w;
    while (in >> w) words.push_back((u32)std::stoul(w, nullptr, 16));
    return words;
}

std::vector<StreamCase> load_cases() {
    std::vector<StreamCase> cases;
    const std::filesystem::path dir = test_source_path("tests/gpu/streams");
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".gp0") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
        std::ifstream f(path);
        std::vector<std::string> watch;
        std::string line;
        while (std::getline(f, line)) {
            std::istringstream in(line);
            std::string key;
            if (!(in >> key) || key[0] == '#') continue;
            std::string rest;
            std::getline(in >> std::ws, rest);
            std::istringstream args(rest);
            if (key == "watch") {
                watch.clear();
                for (std::string p; args >> p;) watch.push_back(p);
            } else if (key == "case") {
                cases.push_back({path.filename().string(), rest, watch, {}, {}, {}});
            } else if (cases.empty()) {
                ADD_FAILURE() << path << ": '" << key << "' before the first case";
            } else if (key == "gp0" || key == "gp1") {
                cases.back().writes.push_back({key[2], hex_words(args)});
            } else if (key == "expect") {
                cases.back().expect.push_back(rest);
            } else if (key == "vram") {
                VramCheck c{};
                std::string v;
                args >> c.x >> c.y >> v;
                c.value = (u32)std::stoul(v, nullptr, 16);
                cases.back().vram.push_back(c);
            } else {
                ADD_FAILURE() << path << ": unknown key '" << key << "'";
            }
        }
    }
    return cases;
}

}  // namespace

TEST(Gp0Streams, EveryFixtureProducesItsBackendCalls) {
    const std::vector<StreamCase> cases = load_cases();
    ASSERT_GE(cases.size(), 10u) << "stream fixtures not found";
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.file + ": " + c.name);
        gpu_start(&k_recording_full);
        gp0({0xE3000000, 0xE407FFFF});
        call_log().clear();
        for (const auto& [port, words] : c.writes)
            for (u32 w : words) port == '0' ? gpu_write_gp0(w) : gpu_write_gp1(w);
        EXPECT_EQ(calls_matching(c.watch), c.expect);
        for (const VramCheck& v : c.vram)
            EXPECT_EQ(vram(v.x, v.y), v.value) << "pixel " << v.x << "," << v.y;
    }
    renderer_use_backend(nullptr, RENDERER_SOFTWARE);
}
