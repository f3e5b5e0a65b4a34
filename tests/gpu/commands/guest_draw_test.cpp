// The drawing fixtures of guest/tests (draw_<scene>.S) feed the words of the
// GP0 scenes in tests/gpu/golden to the GP0 port by CPU stores; run bare by
// exe_runner, each must leave exactly its scene's golden VRAM image.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/gpu/golden_image.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;

std::string binary(const std::string& rel) { return std::string(CORVANE_BINARY_DIR) + "/" + rel; }

TEST(GuestDraw, FixturesLeaveTheGoldenImages) {
    const std::string runner = binary("tools/exe_runner/exe_runner");
    // Only one fixture is probed: a build without it skips, while any other scene lacking its
    // draw_<name>.exe is still run, not skipped.
    if (!fs::exists(runner) || !fs::exists(binary("guest/tests/draw_triangles.exe")))
        GTEST_SKIP() << "exe_runner or the guest fixtures are not built";
    const std::string dir = test_temp_dir("guest_draw");
    int scenes = 0;
    for (const auto& e : fs::directory_iterator(golden_dir())) {
        // The stem ties a scene's files together: triangles.gp0 selects draw_triangles.exe, the
        // dump triangles.vram and the golden triangles.vram.z.
        if (e.path().extension() != ".gp0") continue;
        const std::string name = e.path().stem().string();
        SCOPED_TRACE(name);
        ++scenes;
        const std::string dump = dir + "/" + name + ".vram";
        const ProgramRun r = run_program(runner,
                                         {"--exe", binary("guest/tests/draw_" + name + ".exe"),
                                          "--until-loop", "--max-cycles", "50000000",
                                          "--dump-vram", dump},
                                         {}, dir);
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        // Searching backwards from position 0 can match only at the very start, so the output must
        // begin with this text.
        EXPECT_EQ(r.out.rfind("stop=loop", 0), 0u) << r.out;
        std::ifstream f(dump, std::ios::binary);
        const std::vector<u8> got((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // A missing or short dump reads as too few bytes and ends the test here, before
        // compare_vram sees the buffer.
        ASSERT_EQ(got.size(), VRAM_BYTES);
        std::vector<u8> want;
        ASSERT_TRUE(read_golden(e.path().parent_path().string() + "/" + name + ".vram.z", &want));
        u32 x = 0, y = 0, got_px = 0, want_px = 0;
        // The message is built only on failure, after compare_vram has filled in the position and
        // both pixels.
        EXPECT_EQ(compare_vram(got, want, &x, &y, &got_px, &want_px), 0u)
            << "first difference at (" << x << ", " << y << "): got 0x" << std::hex << got_px
            << ", want 0x" << want_px;
    }
    // Without this floor, a directory holding no scenes would pass with nothing compared.
    EXPECT_GE(scenes, 5);
}

}  // namespace
