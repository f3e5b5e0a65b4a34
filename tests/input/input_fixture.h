// Shared helpers of the input mapping tests: a scratch folder that plays the
// executable's directory, file helpers and a host table whose mouse the
// test holds.
#pragma once
#include "input/host/input_host.h"
#include "input/mapping/input_map.h"
#include "tests/support/test_paths.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

// Readable failure texts for source lists.
inline void PrintTo(const MappingSource& s, std::ostream* os) {
    static const char* const kinds[] = {"?", "button", "axis+", "axis-"};
    *os << (s.kind < 4 ? kinds[s.kind] : "?") << " " << s.index;
}

namespace input_test {
namespace fs = std::filesystem;

// What fake_mouse reports. A test sets it to press buttons, and SetUp clears it so that no press
// carries over.
inline u32 s_mouse = 0;
inline u32 fake_mouse() { return s_mouse; }

class InputDir : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::path(test_temp_dir("input-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name())));
        // Only the mouse is replaced; the other entries stay those of the SDL host.
        InputHostOps ops = input_host_sdl();
        ops.mouse_buttons = fake_mouse;
        input_host_install(&ops);
        s_mouse = 0;
    }
    void TearDown() override {
        input_host_install(nullptr);
        std::error_code ec;
        // A test may have taken rights away from the folder, and without them its contents could
        // not be removed. Errors go into ec, so a failed cleanup neither throws nor fails the
        // test.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }
    // Ends in a slash, the form in which the tests hand a folder to input_load_mapping_ini.
    std::string base() const { return dir_.string() + "/"; }
    void write(const std::string& name, const std::string& text) const {
        // Binary mode keeps CR LF as written. The temporary stream closes at the end of the
        // statement, so the text is on disk before a loader opens it.
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    // Returns the bytes unchanged, so a stray CR would show. A file that cannot be opened reads as
    // an empty string.
    std::string read(const std::string& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    fs::path dir_;
};

inline MappingSource btn(i32 i) { return {MAPPING_SOURCE_BUTTON, i}; }
inline MappingSource pos(i32 i) { return {MAPPING_SOURCE_AXIS_POS, i}; }
inline MappingSource neg(i32 i) { return {MAPPING_SOURCE_AXIS_NEG, i}; }

// An unknown input name gives an empty list, just like an input with no sources, so an empty
// result alone does not prove that the entry exists.
inline std::vector<MappingSource> sources(GamepadMapping* m, const char* name) {
    MappingEntry* e = input_mapping_find(m, name);
    return e ? e->sources : std::vector<MappingSource>{};
}

// The last line gets its newline too.
inline std::string join_lines(const std::vector<std::string>& lines) {
    std::string t;
    for (const std::string& l : lines) t += l + "\n";
    return t;
}
}  // namespace input_test
