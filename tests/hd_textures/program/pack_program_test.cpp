// The default game with a texture pack: a headless run that dumps opens the
// session, makes the pack's folders, leaves the demo's textures as PNG
// files (the cube's holds the texels of the disc's TEX.BIN) and draws the
// same frame as a run without the pack; a second run dumps nothing new.
// The cube's dump, recoloured and put into "replacements", is then what the
// lookup of the cube's draw answers.
#include "gpu/renderer/hd_port.h"
#include "hd_textures/hd_lookup.h"
#include "hd_textures/hd_session.h"
#include "hd_textures/names/vram_hash.h"
#include "present/png_write.h"
#include "tests/support/default_game_fixture.h"
#include "tests/support/run_program.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <stb_image.h>
#include <thread>

namespace {
namespace fs = std::filesystem;

// The test works in two stages: the built program run as a child process, then the lookup code
// called directly in the test's own process. Texels read from TEX.BIN are the reference for both.
// Their hash gives the dump's file name, their channels give the expected PNG bytes, and they are
// later copied into a local VRAM array. The pack folder carries results from step to step, so the
// runs cannot be reordered: the second run is compared with the first one's dumps, and the
// replacement is made from one of them.
const char k_frames[] = "CORVANE_EXIT_AFTER_FRAMES=120";
// Shift binds tighter than |, so this is 10 | 256 = 266: page column 10 (10 * 64 = 640) with
// colour mode 2 from bit 7 up.
constexpr u32 k_cube_page = 10 | 2 << 7;   // the cube's texture: direct colour at (640, 0)

// A file that cannot be opened yields an empty vector, not an error, so callers have to check the
// size.
std::vector<u8> read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The final 4 asks stb_image for RGBA whatever the file stores, so texel i starts at byte i * 4. A
// failed decode returns an empty vector.
std::vector<u8> decode_png(const fs::path& p, int* w, int* h) {
    const std::vector<u8> bytes = read_bytes(p);
    int n = 0;
    stbi_uc* data = stbi_load_from_memory(bytes.data(), (int)bytes.size(), w, h, &n, 4);
    if (!data) return {};
    std::vector<u8> rgba(data, data + (size_t)*w * *h * 4);
    stbi_image_free(data);
    return rgba;
}

// Cuts the line off before " boot_point", leaving the rest out of the comparison. An absent line
// gives "", which the test rejects first, as two missing lines would otherwise compare equal.
std::string exit_line(const std::string& out) {
    const size_t at = out.find("corvane: exit after frame 120: ");
    return at == std::string::npos ? "" : out.substr(at, out.find(" boot_point", at) - at);
}

// Keeping the write time beside the name lets a map comparison catch a file written again under
// its old name, not just added or removed ones.
std::map<std::string, fs::file_time_type> files_in(const fs::path& dir) {
    std::map<std::string, fs::file_time_type> files;
    for (const auto& e : fs::directory_iterator(dir)) files[e.path().filename().string()] = e.last_write_time();
    return files;
}

class PackProgram : public default_game::DefaultGameFolder {
  protected:
    ::ProgramRun headless(const std::string& cards, bool with_pack) {
        std::vector<std::string> env = {"PATH=/usr/bin:/bin", k_frames};
        // The baseline run gets neither variable. Each run also names its own memory card folder,
        // so cards do not carry over between them.
        if (with_pack) {
            env.push_back("PS1_OSTRAND_HD_TEXTURE_ROOT=" + pack().string());
            env.push_back("PS1_OSTRAND_HD_DUMP=1");
        }
        return run_program((dir_ / "corvane").string(), {"--headless", "--memcard-dir", (dir_ / cards).string()}, env,
                           dir_.string());
    }
    fs::path pack() const { return dir_ / "pack"; }
};

// What the game uploads for the cube: TEX.BIN, 64 x 64 halfwords.
std::vector<u16> cube_texels() {
    const std::vector<u8> bytes = read_bytes(fs::path(CORVANE_BINARY_DIR) / "demo" / "files" / "TEX.BIN");
    std::vector<u16> texels(bytes.size() / 2);
    // Halfwords are little-endian: bytes 0x34, 0x12 become 0x1234.
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = (u16)(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return texels;
}

// Scales 0..31 to 0..255, rounded to nearest by adding half the divisor: 1 gives 270 / 31 = 8, 16
// gives 4095 / 31 = 132, 31 gives 255.
u8 expand5(u32 v) { return (u8)((255 * v + 15) / 31); }

TEST_F(PackProgram, DumpsTheDemoTexturesAndAnswersTheRecolouredCube) {
    const std::vector<u16> texels = cube_texels();
    // The row copies and the 64 x 64 upload below index by this size, so a missing or short file
    // has to stop the test here.
    ASSERT_EQ(texels.size(), 64u * 64u);
    char cube_dump[96];
    std::snprintf(cube_dump, sizeof cube_dump, "texupload-C16-%016" PRIX64 "-64x64-0-0-64x64.png",
                  hash_vram_words(texels.data(), texels.size()));
    // The demo's textures are direct colour, which a pack dumps only when asked.
    fs::create_directories(pack());
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before a child process reads it.
    std::ofstream(pack() / "config.yaml") << "DumpC16Textures: true\n";

    const ::ProgramRun plain = headless("cards-plain", false);
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    const ::ProgramRun first = headless("cards-first", true);
    ASSERT_EQ(first.exit_code, 0) << first.err;
    EXPECT_NE(first.out.find("corvane: texture pack '" + pack().string() + "': 0 replacements, 0 ambiguous, 0 ignored\n"),
              std::string::npos)
        << first.out;
    EXPECT_NE(first.out.find(" hd_active=1 replacements=0 dump=1 replacement_count=0\n"), std::string::npos) << first.out;
    EXPECT_EQ(plain.out.find("hd_active=1"), std::string::npos);
    ASSERT_NE(exit_line(first.out), "");
    EXPECT_EQ(exit_line(first.out), exit_line(plain.out));
    EXPECT_TRUE(fs::is_directory(pack() / "replacements"));
    const auto dumps = files_in(pack() / "dumps");
    ASSERT_TRUE(dumps.count(cube_dump)) << dumps.size() << " dumps";
    if (fs::exists("/usr/bin/pngcheck")) {
        int status = -1;
        const std::string said = run_shell_capture("/usr/bin/pngcheck -q '" + (pack() / "dumps").string() + "'/*.png", &status);
        EXPECT_EQ(status, 0) << said;
    }
    int w = 0, h = 0;
    std::vector<u8> cube = decode_png(pack() / "dumps" / cube_dump, &w, &h);
    ASSERT_EQ(std::make_pair(w, h), std::make_pair(64, 64));
    // Red is in the low five bits, then green, then blue: 0x7C1F must come out as 255, 0, 255.
    // Alpha is not compared here.
    for (size_t i = 0; i < texels.size(); ++i) {
        const u16 c = texels[i];
        ASSERT_EQ(cube[i * 4], expand5(c & 31)) << i;
        ASSERT_EQ(cube[i * 4 + 1], expand5(c >> 5 & 31)) << i;
        ASSERT_EQ(cube[i * 4 + 2], expand5(c >> 10 & 31)) << i;
    }

    const ::ProgramRun second = headless("cards-second", true);
    ASSERT_EQ(second.exit_code, 0) << second.err;
    // Equal maps mean equal write times too, so the second run has not rewritten a dump.
    EXPECT_EQ(files_in(pack() / "dumps"), dumps);

    // The dump recoloured becomes the cube's replacement.
    for (size_t i = 0; i < cube.size(); i += 4) std::swap(cube[i], cube[i + 2]);
    FILE* f = std::fopen((pack() / "replacements" / cube_dump).string().c_str(), "wb");
    ASSERT_TRUE(f);
    ASSERT_TRUE(png_write_rgba(f, cube.data(), 64, 64));
    std::fclose(f);
    std::vector<u16> vram(1024 * 512);
    hd_install_tracker_port();
    hd_renderer_reset(vram.data());
    char error[256] = "";
    ASSERT_EQ(open_texture_pack_session(pack().string().c_str(), 1, 0, error, sizeof error), 1) << error;
    for (u32 y = 0; y < 64; ++y)
        std::copy(&texels[y * 64], &texels[y * 64] + 64, &vram[y * 1024 + 640]);
    // Noted only after the rows are in VRAM at a stride of 1024 halfwords, so the array and the
    // upload agree when the tracker hears of it.
    hd_note_vram_upload(640, 0, 64, 64, texels.data());

    // Both corners are inclusive: 16..31 is 16 texels each way.
    const UvBox face{16, 16, 31, 31};   // one of the cube's quads
    HdReplacement r{};
    // The image may not be ready at the first call, so the lookup is repeated for up to 500 * 10
    // ms, about five seconds.
    for (int i = 0; i < 500 && !hd_lookup_replacement(k_cube_page, 0, 0, &face, 0, 0, &r); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(r.holder);
    EXPECT_EQ(r.kind, HD_KIND_YAML);
    // The quad covers 16 x 16 texels, yet the answer maps the whole upload it lies in.
    EXPECT_EQ(std::tie(r.map_u0, r.map_v0, r.map_width, r.map_height), std::make_tuple(0, 0, 64, 64));
    EXPECT_EQ(r.key, 1u);
    EXPECT_EQ(r.generation, hd_generation());
    ASSERT_EQ(std::tie(r.width, r.height), std::make_tuple(64, 64));
    EXPECT_EQ(std::vector<u8>(r.pixels, r.pixels + cube.size()), cube);
    hd_release_replacement(&r);

    // Columns 48..63 lie in the upload and 64..79 outside it, so a 32-wide picture is composed for
    // the box. The image is already loaded by now, hence a single call without polling.
    const UvBox beside{48, 0, 79, 15};   // half of it beside the upload
    ASSERT_EQ(hd_lookup_replacement(k_cube_page, 0, 0, &beside, 0, 0, &r), 1);
    EXPECT_EQ(r.kind, HD_KIND_COMPOSITION);
    EXPECT_EQ(std::tie(r.map_u0, r.map_width, r.width), std::make_tuple(48, 32, 32));
    hd_release_replacement(&r);
    // Session and port are process-wide and would outlast this test and its local VRAM array.
    hd_close_session();
    hd_install_port(nullptr);
}
}  // namespace
