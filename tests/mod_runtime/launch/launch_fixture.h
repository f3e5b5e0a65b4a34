// Shared pieces of the launch tests: a scratch folder with a mods folder,
// the runtime state reset by a start-up on it, small raw disc images built
// sector by sector, and file helpers.
#pragma once
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "disc_audio/disc/cd_sector.h"
#include "mod_runtime/launch/modrt_state.h"
#include "mod_runtime/modrt_launch.h"
#include "platform/env.h"
#include "platform/hash_sha256.h"
#include "tests/support/run_program.h"
#include "tests/support/test_paths.h"

namespace launch_test {
namespace fs = std::filesystem;
using namespace CorvaneV4;

inline std::vector<u8> read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
inline std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
inline void write_bytes(const fs::path& p, const std::vector<u8>& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
}
inline void write_text(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}
inline std::string hex_of(const u8* data, size_t size) {
    u8 d[32];
    sha256_compute(data, size, d);
    return sha256_hex(d);
}
inline std::string hex_of(const std::vector<u8>& bytes) { return hex_of(bytes.data(), bytes.size()); }

// Deterministic bytes that differ from sector to sector, drawn from four
// letters so that they compress somewhat, as game data does.
inline std::vector<u8> pattern(size_t size, u32 seed) {
    std::vector<u8> out(size);
    u32 x = seed * 2654435761u + 1;
    for (u8& b : out) {
        x = x * 1103515245u + 12345u;
        b = (u8)('a' + ((x >> 16) & 3));
    }
    return out;
}

// A raw Mode 2 Form 1 image of `sectors` sectors with patterned user data.
inline std::vector<u8> raw_image(u32 sectors, u32 seed = 1) {
    std::vector<u8> out(sectors * 2352u);
    const u8 sub[4] = {0, 0, 8, 0};
    for (u32 lba = 0; lba < sectors; ++lba) {
        std::vector<u8> user = pattern(2048, seed * 1000 + lba);
        cd_sector_build_mode2_form1(out.data() + lba * 2352u, lba, sub, user.data());
    }
    return out;
}

// The user-data bytes of a raw image, sector after sector.
inline std::vector<u8> cooked_of(const std::vector<u8>& raw) {
    std::vector<u8> out;
    for (size_t at = 0; at + 2352 <= raw.size(); at += 2352) out.insert(out.end(), raw.begin() + at + 24, raw.begin() + at + 24 + 2048);
    return out;
}

// A scratch folder with an empty "mods" folder; every test starts the
// runtime on it so no state of an earlier test remains.
class LaunchFolder : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::path(test_temp_dir("modrt_launch"));
        mods_ = dir_ / "mods";
        fs::create_directories(mods_);
        env_unset("CORVANE_XDELTA3");
        std::string status;
        ASSERT_TRUE(modrt_startup(mods_.string(), "CRVN-00001", 0x80010000, "", &status)) << status;
    }
    void TearDown() override {
        env_unset("CORVANE_XDELTA3");
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    ModRuntimeState& state() { return modrt_state(); }
    fs::path dir_, mods_;
};

}  // namespace launch_test
