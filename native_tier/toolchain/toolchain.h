// The toolchain folder "overlay_toolchain" beside the executable: what the
// native tier runs to turn overlay captures and a player's BIOS image into
// native modules. Two discoveries find its pieces (the overlay side for
// the bootstrap, the BIOS side for the BIOS module build and start-up's
// BIOS choice), and the overlay compile command is composed here. Nothing
// here looks inside the tools: it tests that some exist and names them.
//
//   python/python         the interpreter of both build scripts
//   compile_overlays.py   the overlay compile script
//   corvane-game          the translator for game overlays
//   include               the module interface headers
//   bios_module_build.py  the BIOS module build script
//   corvane-bios          the translator for BIOS images
//   tcc/tcc               the small C compiler (optional)
//   compiler.txt          first line: a C compiler to use instead of PATH's
#pragma once
#include <filesystem>
#include <string>
#include <vector>

// What the BIOS side found, zeroed first. Paths longer than their
// buffers are cut and then fail the existence tests.
struct ToolchainPaths {
    char dir[1024];
    char python[1100];
    char build_script[1100];
    char bios_tool[1100];
    char tcc[1100];
    char compiler[1100];   // from compiler.txt, empty when none
    bool has_tcc;          // tcc names a regular file
    bool has_compiler;     // a gcc-style compiler: compiler.txt's or one on PATH
};

// True when the interpreter, the BIOS build script and the BIOS translator
// are regular files and some compiler is available (false for an empty
// base directory).
bool biosmod_find_toolchain(const char* base_dir, ToolchainPaths* out);
// biosmod_toolchain_ready (native_tier/biosmod.h) answers the same.

// What the overlay side found beside the executable.
struct OverlayToolchain {
    std::filesystem::path dir;           // <exe dir>/overlay_toolchain
    std::filesystem::path interpreter;   // dir/python/python
    bool interpreter_exists = false;     // any kind of entry
    std::string compiler;                // compiler.txt's, when it names an existing path
};
OverlayToolchain overlay_find_toolchain(const std::filesystem::path& exe_dir);

// The first line of a compiler.txt with newline, carriage return and space
// taken off its end (nothing else, and nothing from the front); empty when
// the file cannot be read.
std::string toolchain_read_compiler_line(const std::string& file);

// What the overlay compile command is made of.
struct OverlayCompileContext {
    std::filesystem::path interpreter;
    std::filesystem::path toolchain_dir;
    std::filesystem::path capture_path;
    const char* game_config_path = nullptr;   // null: "game.toml"
    const char* recompiler_name = "corvane-game";
    std::filesystem::path exe_dir;
    std::string compiler_path;                // empty: the script finds gcc itself
    const char* tcc_name = "tcc";
};

// The command as the program runs it (an argument vector, no shell) and as
// it is shown (each path in double quotes, nothing escaped).
struct OverlayCompileCommand {
    std::vector<std::string> argv;
    std::string text;
};
// For compiler "gcc" or "tcc".
OverlayCompileCommand overlay_build_compile_command(const OverlayCompileContext& ctx, const char* compiler);
std::string overlay_quote_path(const std::string& text);
