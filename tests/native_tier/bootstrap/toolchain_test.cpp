// The toolchain folder's two discoveries (compiler.txt's first line, the
// BIOS side's required pieces and compilers) and the overlay compile
// command, as an argument vector and as its shown text.
#include <string>
#include <vector>

#include "core/abi/cpu_context.h"
#include "native_tier/biosmod.h"
#include "native_tier/toolchain/toolchain.h"
#include "tests/native_tier/bootstrap/bootstrap_fixture.h"

namespace bootstrap_test {
namespace {

using Toolchain = Scratch;

// Rewrites compiler.txt for each case and calls the finder again, so a result must follow the file
// as it stands at that call. The compiler and the interpreter are judged apart: a case that
// expects an empty compiler still expects the interpreter to be found.
TEST_F(Toolchain, OverlaySideReadsTheCompilerFromTheFirstLine) {
    const fs::path exe = dir_ / "exe", tc = exe / "overlay_toolchain";
    const std::string cc = (dir_ / "bin" / "my-gcc").string();
    // The named compiler has to exist on disk: the last case has the same form but names a path
    // where nothing lies, and it yields an empty compiler.
    put_file(cc, "", true);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {cc + " \r\n", cc},                   // trailing space and carriage return taken off
        {cc + " \r\nsecond line\n", cc},      // only the first line
        {"  " + cc + "\n", ""},               // leading blanks stay: no such path
        {cc + "\t\n", ""},                    // a tab stays
        {"\n", ""},
        {(dir_ / "no-such").string() + "\n", ""},
    };
    put_file(tc / "python" / "python", "", true);
    for (const auto& [content, expect] : cases) {
        put_file(tc / "compiler.txt", content);
        const OverlayToolchain t = overlay_find_toolchain(exe);
        EXPECT_EQ(t.compiler, expect) << content;
        EXPECT_TRUE(t.interpreter_exists);
        EXPECT_EQ(t.dir, tc);
        EXPECT_EQ(t.interpreter, tc / "python" / "python");
    }
    // With the file gone, the final lookup below covers a missing compiler.txt and not merely one
    // that names a path that does not exist.
    fs::remove(tc / "compiler.txt");
    fs::remove_all(tc / "python");
    fs::create_directories(tc / "python" / "python");   // any kind of entry counts
    EXPECT_TRUE(overlay_find_toolchain(exe).interpreter_exists);
    fs::remove_all(tc / "python");
    const OverlayToolchain none = overlay_find_toolchain(exe);
    EXPECT_FALSE(none.interpreter_exists);
    EXPECT_EQ(none.compiler, "");
}

// Takes the sources of a compiler in turn: none, the bundled tcc, compiler.txt, then PATH. Each
// stage first disables the source before it, so a true answer can come from one source alone. The
// required pieces stay in place until the end, when one is removed.
TEST_F(Toolchain, BiosSideNeedsItsPiecesAndACompiler) {
    const fs::path tc = dir_ / "overlay_toolchain";
    const std::string base = dir_.string();
    for (const char* piece : {"python/python", "bios_module_build.py", "corvane-bios"})
        put_file(tc / piece, "", true);
    // Without this, a compiler installed on the machine running the test would be found through
    // PATH and the first lookup would succeed.
    env_set("PATH", (dir_ / "empty-bin").string().c_str());   // no compiler there
    ToolchainPaths p;
    EXPECT_FALSE(biosmod_find_toolchain(base.c_str(), &p)) << "no tcc, no compiler.txt, none on PATH";
    EXPECT_FALSE(p.has_tcc);
    EXPECT_FALSE(p.has_compiler);
    // The paths are filled in even though the lookup answered false, so the result and not the
    // struct's contents says whether the toolchain can be used.
    EXPECT_EQ(std::string(p.dir), tc.string());
    EXPECT_EQ(std::string(p.python), (tc / "python" / "python").string());
    EXPECT_EQ(std::string(p.bios_tool), (tc / "corvane-bios").string());
    EXPECT_FALSE(biosmod_toolchain_ready(base));

    put_file(tc / "tcc" / "tcc", "", true);
    EXPECT_TRUE(biosmod_find_toolchain(base.c_str(), &p)) << "tcc only";
    EXPECT_TRUE(p.has_tcc);
    // has_compiler stays false with tcc present: the two flags are independent, and either one
    // satisfies the lookup.
    EXPECT_FALSE(p.has_compiler);
    EXPECT_TRUE(biosmod_toolchain_ready(base));

    // tcc has to go first, or the next lookup would succeed through it whatever compiler.txt says.
    fs::remove_all(tc / "tcc");
    const fs::path cc = dir_ / "bin" / "my-gcc";
    put_file(cc, "", true);
    put_file(tc / "compiler.txt", cc.string() + " \r\n");
    EXPECT_TRUE(biosmod_find_toolchain(base.c_str(), &p)) << "compiler.txt";
    EXPECT_TRUE(p.has_compiler);
    EXPECT_EQ(std::string(p.compiler), cc.string());
    // compiler.txt naming a folder: the BIOS side wants a regular file.
    put_file(tc / "compiler.txt", (dir_ / "bin").string());
    EXPECT_FALSE(biosmod_find_toolchain(base.c_str(), &p));
    // The same struct held my-gcc's path from the lookup before, so this shows that a failed
    // search clears the field.
    EXPECT_EQ(std::string(p.compiler), "");

    // A compiler on PATH is enough.
    autocompile_config_reset();
    // compiler.txt still names a folder here, so the search must go on to PATH after an unusable
    // entry.
    put_file(dir_ / "path-bin" / "cc", "", true);
    env_set("PATH", (dir_ / "path-bin").string().c_str());
    EXPECT_TRUE(biosmod_find_toolchain(base.c_str(), &p));
    EXPECT_TRUE(p.has_compiler);

    // Any missing required piece, or no base folder, answers false.
    fs::remove(tc / "bios_module_build.py");
    // The compiler on PATH is still there, so only the removed script can turn the answer to
    // false.
    EXPECT_FALSE(biosmod_find_toolchain(base.c_str(), &p));
    EXPECT_FALSE(biosmod_find_toolchain("", &p));
    EXPECT_FALSE(biosmod_find_toolchain(nullptr, &p));
    EXPECT_FALSE(biosmod_toolchain_ready(""));
}

TEST_F(Toolchain, OverlayCompileCommand) {
    static_code_present = 1;   // translated modules are linked into the program
    OverlayCompileContext ctx;
    ctx.interpreter = "/opt/g/overlay_toolchain/python/python";
    ctx.toolchain_dir = "/opt/g/overlay_toolchain";
    ctx.capture_path = "/data/caps/overlay_captures.json";
    ctx.game_config_path = "/opt/g/my game/game.toml";
    ctx.exe_dir = "/opt/g";
    ctx.compiler_path = "/usr/bin/gcc-13";
    const OverlayCompileCommand gcc = overlay_build_compile_command(ctx, "gcc");
    // The vector holds bare arguments: the game path with a space in it is one element without
    // quotes. The output folder is exe_dir plus cache, while the script, the recompiler and the
    // include folder lie under the toolchain folder.
    const std::vector<std::string> want = {"/opt/g/overlay_toolchain/python/python",
                                           "/opt/g/overlay_toolchain/compile_overlays.py",
                                           "--captures", "/data/caps/overlay_captures.json",
                                           "--game-toml", "/opt/g/my game/game.toml",
                                           "--recompiler", "/opt/g/overlay_toolchain/corvane-game",
                                           "--runtime-include", "/opt/g/overlay_toolchain/include",
                                           "--project-root", "/opt/g/overlay_toolchain",
                                           "--out-dir", "/opt/g/cache",
                                           "--cps", "--compiler", "gcc", "--gcc", "/usr/bin/gcc-13"};
    EXPECT_EQ(gcc.argv, want);
    // In the text each path is quoted, with or without a space, while option names and the
    // compiler's short name are not.
    EXPECT_EQ(gcc.text,
              "\"/opt/g/overlay_toolchain/python/python\" \"/opt/g/overlay_toolchain/compile_overlays.py\" --captures "
              "\"/data/caps/overlay_captures.json\" --game-toml \"/opt/g/my game/game.toml\" --recompiler "
              "\"/opt/g/overlay_toolchain/corvane-game\" --runtime-include \"/opt/g/overlay_toolchain/include\" "
              "--project-root \"/opt/g/overlay_toolchain\" --out-dir \"/opt/g/cache\" --cps --compiler gcc --gcc "
              "\"/usr/bin/gcc-13\"");

    struct Row {
        const char* what;
        const char* compiler;
        std::string compiler_path;
        const char* game_config;
        std::vector<std::string> tail;   // what follows --out-dir's value
        const char* toml;
    };
    const Row rows[] = {
        {"gcc without a compiler path", "gcc", "", "/g.toml", {"--cps", "--compiler", "gcc"}, "/g.toml"},
        {"tcc never takes --gcc", "tcc", "/usr/bin/gcc-13", "/g.toml",
         {"--cps", "--compiler", "tcc", "--tcc", "/opt/g/overlay_toolchain/tcc/tcc"}, "/g.toml"},
        {"no game configuration", "gcc", "/cc", nullptr, {"--cps", "--compiler", "gcc", "--gcc", "/cc"}, "game.toml"},
    };
    for (const Row& r : rows) {
        // The context is reused from row to row, so both varying fields are set each time.
        // Otherwise a row would inherit the value of the row before it.
        ctx.compiler_path = r.compiler_path;
        ctx.game_config_path = r.game_config;
        const OverlayCompileCommand c = overlay_build_compile_command(ctx, r.compiler);
        // The fixed front part is 14 elements: interpreter, script and six option pairs, 2 + 6 *
        // 2. The assertion stops the test before begin() + 14 could run past a shorter vector.
        ASSERT_GE(c.argv.size(), 14u) << r.what;
        // Index 5 is the value of --game-toml: 0 and 1 are interpreter and script, 2 and 3 the
        // captures pair, 4 the option itself. A null game configuration gives the bare name
        // game.toml.
        EXPECT_EQ(c.argv[5], r.toml) << r.what;
        EXPECT_EQ(std::vector<std::string>(c.argv.begin() + 14, c.argv.end()), r.tail) << r.what;
        EXPECT_NE(c.text.find(std::string(" --game-toml \"") + r.toml + "\""), std::string::npos) << r.what;
    }
    // Quoting adds one outer pair and leaves an inner quote unchanged, so the exact argument is to
    // be taken from the vector, not from the text.
    EXPECT_EQ(overlay_quote_path("a b\"c"), "\"a b\"c\"");
}

}  // namespace
}  // namespace bootstrap_test
