// The overlay side of the toolchain folder: its interpreter and compiler
// beside the executable, and the command that compiles overlay captures
// into modules in the cache beside the executable.
#include "native_tier/toolchain/toolchain.h"

#include <fstream>

#include "core/abi/cpu_context.h"

namespace fs = std::filesystem;

std::string toolchain_read_compiler_line(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    // An empty file fails in getline and gives the same empty string as an unreadable one. The
    // newline is already gone after getline, so the loop below mostly serves files with CRLF ends:
    // "gcc \r" becomes "gcc".
    if (!in || !std::getline(in, line)) return std::string();
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

OverlayToolchain overlay_find_toolchain(const fs::path& exe_dir) {
    OverlayToolchain t;
    std::error_code ec;
    t.dir = exe_dir / "overlay_toolchain";
    t.interpreter = t.dir / "python" / "python";
    // The error_code form turns a failed lookup into false instead of an exception.
    t.interpreter_exists = fs::exists(t.interpreter, ec);
    std::string compiler = toolchain_read_compiler_line((t.dir / "compiler.txt").string());
    // Any existing entry is accepted here, where the BIOS side asks for a regular file. A name
    // that does not exist leaves t.compiler empty, and the command then carries no --gcc.
    if (!compiler.empty() && fs::exists(compiler, ec)) t.compiler = compiler;
    return t;
}

std::string overlay_quote_path(const std::string& text) { return "\"" + text + "\""; }

// Vector and text are built in step, so an argument added to one must be added to the other. Only
// the vector keeps arguments apart reliably, since a double quote inside a path is not escaped in
// the text.
OverlayCompileCommand overlay_build_compile_command(const OverlayCompileContext& ctx, const char* compiler) {
    OverlayCompileCommand c;
    // A path argument: taken whole into the vector, quoted in the text.
    auto path = [&c](const char* option, const std::string& value) {
        // Without an option nothing is put in front of the value, which is why the space between
        // interpreter and script is added by hand below.
        if (option) {
            c.argv.push_back(option);
            c.text += std::string(" ") + option + " ";
        }
        c.argv.push_back(value);
        c.text += overlay_quote_path(value);
    };
    // A null compiler becomes an empty name, because a std::string cannot be built from null. It
    // is still passed, as an empty argument after --compiler.
    const std::string name = compiler ? compiler : "";
    path(nullptr, ctx.interpreter.string());
    c.text += " ";
    path(nullptr, (ctx.toolchain_dir / "compile_overlays.py").string());
    path("--captures", ctx.capture_path.string());
    path("--game-toml", ctx.game_config_path ? ctx.game_config_path : "game.toml");
    path("--recompiler", (ctx.toolchain_dir / ctx.recompiler_name).string());
    path("--runtime-include", (ctx.toolchain_dir / "include").string());
    path("--project-root", ctx.toolchain_dir.string());
    path("--out-dir", (ctx.exe_dir / "cache").string());
    if (static_code_present) {
        c.argv.push_back("--cps");
        c.text += " --cps";
    }
    c.argv.insert(c.argv.end(), {"--compiler", name});
    c.text += " --compiler " + name;
    // The path goes along only when it belongs to the chosen compiler: "gcc" with /opt/bin/gcc
    // ends in --compiler gcc --gcc "/opt/bin/gcc", while "tcc" ignores compiler_path.
    if (name == "gcc" && !ctx.compiler_path.empty()) path("--gcc", ctx.compiler_path);
    if (name == "tcc") path("--tcc", (ctx.toolchain_dir / "tcc" / ctx.tcc_name).string());
    return c;
}
