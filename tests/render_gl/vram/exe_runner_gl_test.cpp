// exe_runner with the OpenGL renderer: the draw_blocks fixture of
// guest/tests, drawn at 2x on SDL's offscreen driver, writes the dump of
// the software run but where the GPU's copy rule differs.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/gpu/golden_image.h"
#include "tests/render_gl/gl_compare.h"
#include "tests/support/run_program.h"
#include "tests/support/gl_child_env.h"

namespace {
namespace fs = std::filesystem;

std::string binary(const std::string& rel) { return std::string(CORVANE_BINARY_DIR) + "/" + rel; }

gl_test::Vram read_dump(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    const std::vector<u8> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    gl_test::Vram v(bytes.size() / 2);
    for (size_t i = 0; i < v.size(); ++i) v[i] = (u16)(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return v;
}

// exe_runner with `extra` arguments in `dir` on SDL's offscreen driver; the
// dump read back.
gl_test::Vram run_runner(const std::vector<std::string>& extra, const std::string& dir, const std::string& dump,
                         std::string* out = nullptr) {
    std::vector<std::string> args = extra;
    args.insert(args.end(), {"--dump-vram", dump});
    const ProgramRun r = run_program(binary("tools/exe_runner/exe_runner"), args,
                                     {"PATH=/usr/bin:/bin", "SDL_VIDEODRIVER=offscreen", "MESA_GL_VERSION_OVERRIDE=3.3", "MESA_GLSL_VERSION_OVERRIDE=330",
                                      gl_child_sanitizer_options()},
                                     dir);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    if (out) *out = r.out;
    return read_dump(dump);
}

// The same run through the software table and at 1x through OpenGL: the
// OpenGL dump matches the software one in the edge class, `background`
// being what both first filled the VRAM with. Triangles and lines step
// their colours as the software does: exact colours (tolerance 0). Bit 15
// of pixels drawn from STP texels is left aside: OpenGL keeps it.
void expect_edge_class(const std::vector<std::string>& args, const std::string& dir, const std::string& name,
                       bool background_from_first_pixel) {
    const gl_test::Vram software = run_runner(args, dir, dir + "/software.vram");
    std::vector<std::string> gl_args = args;
    gl_args.insert(gl_args.end(), {"--renderer", "opengl", "--scale", "1"});
    const gl_test::Vram opengl = gl_test::without_stp_bits(run_runner(gl_args, dir, dir + "/opengl.vram"), software);
    ASSERT_EQ(software.size(), 1024u * 512u);
    ASSERT_EQ(opengl.size(), 1024u * 512u);
    const gl_test::Vram bg(software.size(), background_from_first_pixel ? software[0] : 0);
    EXPECT_TRUE(gl_test::vram_edge(opengl, software, bg, {{0, 0, 1023, 511}}, name, 0));
}
}  // namespace

// The triangle, rectangle-and-line, texture and mask fixtures drawn through
// CPU stores at 1x match the software dump in the edge class.
TEST(ExeRunnerOpenGL, DrawFixturesMatchTheSoftwareDumpInTheEdgeClass) {
    for (const char* name : {"draw_triangles", "draw_rects_lines", "draw_textures", "draw_mask"}) {
        SCOPED_TRACE(name);
        const std::string exe = binary(std::string("guest/tests/") + name + ".exe");
        ASSERT_TRUE(fs::exists(exe)) << "the guest fixtures are built with this suite";
        const std::string dir = test_temp_dir("exe-runner-gl-draw");
        // Every scene first fills the whole VRAM.
        expect_edge_class({"--exe", exe, "--until-loop", "--max-cycles", "50000000"}, dir, name, true);
        fs::remove_all(dir);
    }
}

// The default game booted through the built-in BIOS for some frames, every
// primitive drawn by the GPU: both dumps agree in the edge class with exact
// colours.
TEST(ExeRunnerOpenGL, DefaultGameBootMatchesTheSoftwareDump) {
    const std::string bios = binary("bios/openbios.bin"), cue = binary("demo/corvane-demo.cue");
    ASSERT_TRUE(fs::exists(bios) && fs::exists(cue)) << "the BIOS and the default game are built with this suite";
    const std::string dir = test_temp_dir("exe-runner-gl-game");
    expect_edge_class({"--bios", bios, "--disc", cue, "--max-cycles", "60000000"}, dir, "default_game", false);
    fs::remove_all(dir);
}

TEST(ExeRunnerOpenGL, DrawBlocksWritesTheSoftwareDump) {
    const std::string runner = binary("tools/exe_runner/exe_runner");
    const std::string exe = binary("guest/tests/draw_blocks.exe");
    ASSERT_TRUE(fs::exists(runner) && fs::exists(exe)) << "exe_runner and the guest fixtures are built with this suite";
    const std::string dir = test_temp_dir("exe-runner-gl");
    auto run = [&](const std::vector<std::string>& extra, const std::string& dump) {
        std::vector<std::string> args = {"--exe", exe, "--until-loop", "--max-cycles", "50000000", "--dump-vram", dump};
        args.insert(args.end(), extra.begin(), extra.end());
        const ProgramRun r = run_program(runner, args,
                                         {"PATH=/usr/bin:/bin", "SDL_VIDEODRIVER=offscreen", "MESA_GL_VERSION_OVERRIDE=3.3",
                                          "MESA_GLSL_VERSION_OVERRIDE=330", gl_child_sanitizer_options()},
                                         dir);
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("stop=loop"), std::string::npos) << r.out;
        return r;
    };
    run({}, dir + "/software.vram");
    const ProgramRun gl = run({"--renderer", "opengl", "--scale", "2"}, dir + "/opengl.vram");
    EXPECT_NE(gl.out.find("corvane: GL GPU pipeline ready (internal scale 2x, "), std::string::npos) << gl.out;
    const gl_test::Vram software = read_dump(dir + "/software.vram"), opengl = read_dump(dir + "/opengl.vram");
    ASSERT_EQ(software.size(), 1024u * 512u);
    ASSERT_EQ(opengl.size(), 1024u * 512u);
    // The copy moving down onto its own rows, the wrapping-source copy and
    // the copy whose source overlaps the first one's destination.
    const std::vector<gl_test::Exclusion> gpu_rule = {{210, 105, 273, 136}, {300, 300, 319, 309}, {390, 295, 443, 321}};
    EXPECT_TRUE(gl_test::vram_exact(opengl, software, "exe_runner_blocks", gpu_rule));
    EXPECT_NE(opengl, software) << "the GPU's copy rule left no trace";
    fs::remove_all(dir);
}
