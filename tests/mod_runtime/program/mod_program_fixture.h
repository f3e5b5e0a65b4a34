// The default game in a scratch folder for the mod runs: the program run
// headless for a number of frames, the exit line's VRAM CRC, file helpers,
// and the demo's disc rebuilt by mkdisc with TEX.BIN's red and blue
// swapped (mod.cue / mod.bin).
#pragma once
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/hash_sha256.h"
#include "tests/support/default_game_fixture.h"
#include "tests/support/run_program.h"

namespace mod_program {
namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector, so callers check the size or content before
// indexing.
inline std::vector<unsigned char> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Gives an empty string when the file cannot be hashed.
inline std::string digest_of(const fs::path& p) {
    unsigned char d[32];
    return sha256_hash_file(p.string(), d) == 0 ? sha256_hex(d) : std::string();
}

// Takes the eight characters after the mark. `frames` must be the count given to run, since it is
// part of the line; a program that stopped earlier gives an empty string.
inline std::string vram_crc(const std::string& out, int frames) {
    const std::string mark = "corvane: exit after frame " + std::to_string(frames) + ": vram_crc32=";
    const size_t at = out.find(mark);
    return at == std::string::npos ? std::string() : out.substr(at + mark.size(), 8);
}

inline size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// TEX.BIN with red and blue swapped in every 15-bit pixel.
inline std::vector<unsigned char> recoloured(std::vector<unsigned char> tex) {
    // Pixels are stored low byte first; a single byte left at the end would stay unchanged.
    for (size_t i = 0; i + 1 < tex.size(); i += 2) {
        const unsigned p = tex[i] | tex[i + 1] << 8;
        // 0x83E0 keeps the top bit and green while the two outer five-bit fields trade places, so
        // 0x001F becomes 0x7C00. Applying it twice restores the pixel.
        const unsigned q = (p & 0x83E0) | (p & 0x1F) << 10 | (p >> 10 & 0x1F);
        tex[i] = (unsigned char)q;
        tex[i + 1] = (unsigned char)(q >> 8);
    }
    return tex;
}

class ModProgram : public default_game::DefaultGameFolder {
  protected:
    // A card folder per name keeps one run's saves out of the next. The frame limit set here is
    // the number vram_crc later looks for.
    ProgramRun run(const std::string& cards, int frames, std::vector<std::string> args = {},
                   std::vector<std::string> env = {}) {
        args.insert(args.end(), {"--headless", "--memcard-dir", (dir_ / cards).string()});
        env.insert(env.end(), {"PATH=/usr/bin:/bin", "CORVANE_EXIT_AFTER_FRAMES=" + std::to_string(frames)});
        return run_program((dir_ / "corvane").string(), args, env, dir_.string());
    }

    bool rebuild_disc() {
        const fs::path build(CORVANE_BINARY_DIR);
        // Works on a copy so the build's disc tree stays as it is for other tests. Call it once
        // per test: copying over existing files throws.
        fs::copy(build / "demo" / "disc", dir_ / "disc2", fs::copy_options::recursive);
        std::vector<unsigned char> tex = read_file(dir_ / "disc2" / "TEX.BIN");
        // Refuses a TEX.BIN that is not 64x64 pixels of two bytes, 8192 in all.
        if (tex.size() != 64 * 64 * 2) return false;
        tex = recoloured(tex);
        std::ofstream(dir_ / "disc2" / "TEX.BIN", std::ios::binary).write((const char*)tex.data(), (std::streamsize)tex.size());
        int status = 0;
        run_shell_capture((build / "tools" / "mkdisc" / "mkdisc").string() + " --volume-id CORVANE_DEMO --audio '" +
                              (build / "demo" / "files" / "music.raw").string() + "' --xa MUSIC.XA '" +
                              (dir_ / "disc2").string() + "' '" + (dir_ / "mod.cue").string() + "' 2>&1",
                          &status);
        // Needs both a clean exit from mkdisc and the data file itself, as callers mount or hash
        // the result.
        return status == 0 && fs::exists(dir_ / "mod.bin");
    }

    // Creates the parent folders first and replaces earlier content.
    void write(const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
};

}  // namespace mod_program
