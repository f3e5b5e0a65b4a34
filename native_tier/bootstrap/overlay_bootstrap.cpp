// The native-tier bootstrap in its fixed order: capture store, history,
// tier boot, native-block list, compiler tier and command, and the
// environment overrides of each.
#include "native_tier/overlay_bootstrap.h"

#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "native_tier/autocompile/autocompile_config.h"
#include "native_tier/boot/tier_boot.h"
#include "native_tier/bootstrap/capture_location.h"
#include "native_tier/capture/capture_store.h"
#include "native_tier/lookup/covering_lookup.h"
#include "native_tier/native_frame.h"
#include "native_tier/toolchain/toolchain.h"
#include "platform/env.h"
#include "platform/exe_dir.h"

namespace fs = std::filesystem;

namespace {

fs::path executable_dir(const OverlayBootstrapArgs& args) {
    // The folder in the arguments wins over the one the platform reports. The result also locates
    // the module cache and the toolchain.
    fs::path dir(args.exe_dir.empty() ? platform_exe_dir() : args.exe_dir);
    if (!dir.has_filename() && dir.has_relative_path()) dir = dir.parent_path();   // a trailing '/'
    return dir;
}

// Steps of the capture store: its folder made, the path handed over (the
// one beside the executable when the store refuses it), the store on.
fs::path place_capture_store(const OverlayBootstrapArgs& args, const fs::path& exe_dir) {
    const fs::path beside = exe_dir / "overlay_captures.json";
    const CaptureSettings settings = overlay_capture_settings(args.project_root, exe_dir);
    const fs::path candidate = overlay_capture_candidate(settings, exe_dir, args.game_id);
    // path starts as the fallback and changes only if the candidate's folder exists or could be
    // made, so a folder failure needs no branch of its own.
    fs::path path = beside;
    std::error_code ec;
    // The error_code form reports a failure instead of throwing, so an unwritable location costs a
    // message and not the start. A folder that already exists is no error.
    fs::create_directories(candidate.parent_path(), ec);
    if (ec)
        std::fprintf(stderr, "corvane: cannot create overlay capture store %s: %s\n",
                     candidate.parent_path().string().c_str(), ec.message().c_str());
    else
        path = candidate.lexically_normal();
    // A refused path is replaced by the one beside the executable. If that is refused too, there
    // is no place for captures and the exception ends the bootstrap.
    if (!capture_set_store_path(path.string().c_str())) {
        path = beside;
        if (!capture_set_store_path(path.string().c_str()))
            throw std::runtime_error("overlay capture path exceeds runtime limit");
    }
    // Switched on only once a path has been accepted.
    capture_set_enabled(true);
    std::printf("corvane: additive overlay capture store = %s (+ .d history)\n", path.string().c_str());
    return path;
}

// Three outcomes: history off, history on without a folder (null), or history on with one. A
// folder that cannot be made falls back to the second, so the history is not lost because of it.
void configure_history(const OverlayBootstrapArgs& args) {
    const char* game = args.game_id.c_str();
    if (!args.capture_history) {
        capture_configure_history(false, nullptr, game);
        return;
    }
    if (args.capture_persist_dir.empty()) {
        capture_configure_history(true, nullptr, game);
        return;
    }
    // This setting resolves against the project root, unlike the capture file, whose base can be
    // an environment file's folder.
    const fs::path dir = overlay_resolve_against(args.project_root, args.capture_persist_dir);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "corvane: cannot create overlay capture history %s: %s\n", dir.string().c_str(),
                     ec.message().c_str());
        capture_configure_history(true, nullptr, game);
        return;
    }
    // The temporary string lives until the call returns, so its c_str is valid only during the
    // call.
    capture_configure_history(true, dir.string().c_str(), game);
}

// Must run after native_tier_boot, which empties the tier's tables. The addresses join those the
// boot took from the switches.
void seed_native_blocks(const std::vector<u32>& blocks) {
    for (u32 address : blocks) native_block_add(address);
    if (!blocks.empty())
        std::printf("corvane: overlay native blocklist seeded with %zu entr%s\n", blocks.size(),
                    blocks.size() == 1 ? "y" : "ies");
}

// The command of the tier: the configured one, or the toolchain's compile
// command. Empty text when there is none.
OverlayCompileCommand choose_command(const OverlayBootstrapArgs& args, int tier, const OverlayToolchain& tc,
                                     const fs::path& exe_dir, const fs::path& capture_path) {
    OverlayCompileContext ctx;
    ctx.interpreter = tc.interpreter;
    ctx.toolchain_dir = tc.dir;
    ctx.capture_path = capture_path;
    // Borrowed from args, which must outlive ctx; an empty setting becomes null.
    ctx.game_config_path = args.game_config_path.empty() ? nullptr : args.game_config_path.c_str();
    ctx.exe_dir = exe_dir;
    ctx.compiler_path = tc.compiler;
    const std::string dir = tc.dir.string();
    if (tier == AUTOCOMPILE_TCC) {
        // A configured command comes before the bundled toolchain. It is plain text with an empty
        // argument list, while a built command may bring both.
        if (args.autocompile_cmd_tcc_set) return {{}, args.autocompile_cmd_tcc};
        if (tc.interpreter_exists) {
            std::printf("corvane: tcc tier using bundled toolchain (%s)\n", dir.c_str());
            return overlay_build_compile_command(ctx, "tcc");
        }
        std::printf("corvane: tcc tier active but no bundled toolchain at %s (overlay gaps -> interpreter)\n",
                    dir.c_str());
        // The empty text is the signal to the caller: autocompile is then not set up, and
        // automatic capture stays off unless the environment supplies a command.
        return {};
    }
    // Every tier other than tcc ends up here and is treated as gcc.
    if (args.autocompile_cmd_set) return {{}, args.autocompile_cmd};
    if (!tc.interpreter_exists) return {};
    std::printf("corvane: gcc tier using bundled toolchain (%s) with %s\n", dir.c_str(),
                tc.compiler.empty() ? "gcc from PATH" : tc.compiler.c_str());
    return overlay_build_compile_command(ctx, "gcc");
}

}  // namespace

// The steps feed each other: the executable's folder gives the cache root and capture path, the
// compile command embeds the capture path, and the tier boot needs the cache root. Overrides from
// the environment come after the configured choice, so they win.
void overlay_bootstrap_run(const OverlayBootstrapArgs& args) {
    const fs::path exe_dir = executable_dir(args);
    const std::string cache_root = (exe_dir / "cache").string();
    const fs::path capture_path = place_capture_store(args, exe_dir);
    configure_history(args);
    native_tier_boot(cache_root.c_str(), args.game_id.c_str(), args.config_fingerprint);
    seed_native_blocks(args.native_block);
    // Automatic capture starts off and is switched on below only when there is a command to work
    // on what it collects.
    capture_set_autocap_enabled(false);

    const char* backend = args.backend.empty() ? nullptr : args.backend.c_str();
    const OverlayToolchain tc = overlay_find_toolchain(exe_dir);
    // gcc needs both halves: something to run the command (the bundled interpreter or a configured
    // command) and a compiler. An interpreter with no compiler found gives false.
    const bool gcc_available = (tc.interpreter_exists || args.autocompile_cmd_set) &&
                               (autocompile_find_compiler() || !tc.compiler.empty());
    const int tier = autocompile_resolve_backend(backend, gcc_available);
    OverlayCompileCommand command = choose_command(args, tier, tc, exe_dir, capture_path);

    const std::string env_command = env_get_or("PSX_OVERLAY_AUTOCOMPILE_CMD", "");
    if (!env_command.empty()) {
        // Replaces the argument list as well as the text; a list left from the chosen command
        // would still describe the old one.
        command = {{}, env_command};
        std::printf("corvane: overlay autocompile command overridden by environment\n");
    }
    const std::string off = env_get_or("PSX_OVERLAY_AUTOCOMPILE_OFF", "");
    // Only the first character counts: "1" and "yes" switch it off, "0" and an empty value do not.
    // It is tested after the override, so off also beats a command from the environment.
    if (!off.empty() && off[0] != '0') {
        std::printf("corvane: overlay autocompile disabled by environment\n");
    } else if (!command.text.empty()) {
        // Kept in a local so that the pointer stays valid for the calls and the message below.
        const std::string captures = capture_path.string();
        autocompile_set_dirs(cache_root.c_str(), captures.c_str());
        std::string cwd = env_get_or("PSX_OVERLAY_AUTOCOMPILE_CWD", "");
        if (cwd.empty()) cwd = args.project_root;
        // An empty argument list is passed as null, leaving the text as the only form of the
        // command.
        autocompile_check_command(command.text.c_str(), cwd.c_str(), command.argv.empty() ? nullptr : &command.argv);
        capture_set_autocap_enabled(true);
        std::printf("corvane: overlay autocompile enabled (%s); cache=%s; captures=%s\n",
                    autocompile_backend_name(tier), cache_root.c_str(), captures.c_str());
    }
    // Reached on each path that does not throw, including off and no command, with the same two
    // inputs as the first resolution.
    autocompile_resolve_backend_final(backend, gcc_available);
}

void overlay_bootstrap_thread(OverlayBootstrapThread* block) {
    try {
        overlay_bootstrap_run(block->args);
    } catch (...) {
        // An exception that leaves a thread's function ends the process. Storing it lets the
        // thread that waits see the failure, such as the refused capture path; on success the
        // field is not touched.
        block->failure = std::current_exception();
    }
}
