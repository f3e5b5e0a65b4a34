// The BIOS side of the toolchain folder: the pieces a BIOS module build
// needs, found from the program's base directory.
#include "native_tier/biosmod.h"
#include "native_tier/toolchain/toolchain.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "native_tier/autocompile/autocompile_config.h"

namespace {

// The test follows links, so a link to a regular file passes, while a folder, a device or an empty
// name fails.
bool regular_file(const char* path) {
    struct stat st;
    return path[0] && ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool biosmod_find_toolchain(const char* base_dir, ToolchainPaths* out) {
    // Zeroing comes before the first return, so a caller that gets false for an empty base
    // directory still reads empty strings and false flags.
    std::memset(out, 0, sizeof *out);
    if (!base_dir || !*base_dir) return false;
    std::snprintf(out->dir, sizeof out->dir, "%s/overlay_toolchain", base_dir);
    std::snprintf(out->python, sizeof out->python, "%s/python/python", out->dir);
    std::snprintf(out->build_script, sizeof out->build_script, "%s/bios_module_build.py", out->dir);
    std::snprintf(out->bios_tool, sizeof out->bios_tool, "%s/corvane-bios", out->dir);
    std::snprintf(out->tcc, sizeof out->tcc, "%s/tcc/tcc", out->dir);
    // When one of these is absent the search ends here, and has_tcc and has_compiler stay false
    // even if tcc is there.
    if (!regular_file(out->python) || !regular_file(out->build_script) || !regular_file(out->bios_tool)) return false;
    out->has_tcc = regular_file(out->tcc);
    char list[1100];
    std::snprintf(list, sizeof list, "%s/compiler.txt", out->dir);
    std::snprintf(out->compiler, sizeof out->compiler, "%s", toolchain_read_compiler_line(list).c_str());
    // The name is tested as a path and not searched on PATH: a bare "gcc" counts only if the
    // current directory holds such a file. Otherwise it is emptied and the search below decides.
    if (!regular_file(out->compiler)) out->compiler[0] = 0;
    if (out->compiler[0]) {
        out->has_compiler = true;
        return true;
    }
    out->has_compiler = autocompile_find_compiler();
    // With tcc alone the answer is true while has_compiler stays false, so a caller must look at
    // both flags before choosing a compiler.
    return out->has_compiler || out->has_tcc;
}

bool biosmod_toolchain_ready(const std::string& base_dir) {
    ToolchainPaths paths;
    return biosmod_find_toolchain(base_dir.c_str(), &paths);
}
