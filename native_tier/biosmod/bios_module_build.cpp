// The module cache path, the builder's command and its run.
#include "native_tier/biosmod/bios_module_build.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/abi/native_abi.h"
#include "native_tier/biosmod/bios_module_loader.h"
#include "native_tier/toolchain/toolchain.h"
#include "platform/env.h"
#include "platform/process.h"

namespace {

// Works out where a BIOS module is cached, creates the folders above it, and runs the Python
// builder that writes it. biosmod_build_module composes the command in two forms at once: a quoted
// text that is only printed, and an argument vector that is what runs. The length limit applies to
// the text, yet a text that does not fit also stops the run. Success needs both a zero exit code
// and a module file at the expected path.
constexpr const char* k_host_tag = "linux-x64";
// The longest text and its terminator take 6,143 bytes, which fits the 6,144-byte buffer.
constexpr size_t k_command_limit = BIOSMOD_COMMAND_CAPACITY - 2;   // 6,142 characters
constexpr size_t k_make_dirs_limit = 1200;

void put_error(char* error, size_t size, const char* message) {
    if (error && size > 0) std::snprintf(error, size, "%s", message);
}

// Appends " <flag> <value>" to both forms of the command.
bool add_option(BiosBuildCommand* c, const char* flag, const char* value, bool quoted) {
    // The vector gets the pair only after the text took all of it, and gets the value without
    // quotes, since no shell will strip them. On failure the text may already hold part of the
    // option, so the caller must drop the whole command.
    if (!biosmod_append(c->text, " ") || !biosmod_append(c->text, flag) || !biosmod_append(c->text, " ") ||
        !(quoted ? biosmod_append_quoted(c->text, value) : biosmod_append(c->text, value)))
        return false;
    c->argv.push_back(flag);
    c->argv.push_back(value);
    return true;
}

}  // namespace

// Layout, translator hash and flavour are part of the folder name, so changing one of them leads
// to a different folder and modules built before are not found. The CRC is padded to eight digits:
// 0x1A2B ends the name in _00001A2B.so.
bool biosmod_cache_path(const char* base_dir, const char* stem, u32 crc, char* out, size_t out_size) {
    char path[BIOSMOD_PATH_CAPACITY];
    const int n = std::snprintf(path, sizeof path, "%s/cache/bios/%s/bm%d_%08x_f%d/%s_%08X.so", base_dir, k_host_tag,
                                NATIVE_BIOS_MODULE_LAYOUT, NATIVE_TRANSLATOR_HASH, NATIVE_FLAVOUR, stem, crc);
    // snprintf returns the length it wanted, so 1,400 or more means the path was cut. The out_size
    // test leaves room for the terminator copied below; out is untouched on failure.
    if (n < 1 || (size_t)n >= sizeof path || (size_t)n >= out_size) return false;
    std::memcpy(out, path, (size_t)n + 1);
    return true;
}

void biosmod_make_dirs(const char* path) {
    const size_t length = std::strlen(path);
    if (length >= k_make_dirs_limit) return;
    char prefix[k_make_dirs_limit];
    // Starting at 1 skips a leading '/', which would give an empty prefix. For "a/b/c.so" this
    // creates "a" and then "a/b"; the last part has no separator after it and is left alone.
    for (size_t i = 1; i < length; ++i) {
        if (path[i] != '/' && path[i] != '\\') continue;
        std::memcpy(prefix, path, i);
        prefix[i] = 0;
        ::mkdir(prefix, 0777);   // an existing folder (or any error) is left to the builder to meet
    }
}

bool biosmod_append(char* command, const char* text) {
    const size_t have = std::strlen(command), add = std::strlen(text);
    // Checked before writing, so a refusal changes nothing: at 6,140 characters, two more fit and
    // three do not.
    if (have + add > k_command_limit) return false;
    std::memcpy(command + have, text, add + 1);
    return true;
}

bool biosmod_append_quoted(char* command, const char* text) {
    const size_t have = std::strlen(command), add = std::strlen(text);
    // The 2 counts both quotes.
    if (have + add + 2 > k_command_limit) return false;
    command[have] = '"';
    std::memcpy(command + have + 1, text, add);
    command[have + 1 + add] = '"';
    command[have + 2 + add] = 0;
    return true;
}

bool biosmod_compose_command(const ToolchainPaths& tc, const char* image_path, const char* stem,
                             const char* module_path, BiosBuildCommand* c) {
    // The append functions find the end with strlen, so the text must start as an empty string.
    c->text[0] = 0;
    c->argv = {tc.python, tc.build_script};
    const char* compiler = tc.has_compiler ? "gcc" : "tcc";
    bool ok = biosmod_append_quoted(c->text, tc.python) && biosmod_append(c->text, " ") &&
              biosmod_append_quoted(c->text, tc.build_script) && add_option(c, "--dump", image_path, true) &&
              add_option(c, "--toolchain", tc.dir, true) && add_option(c, "--stem", stem, false) &&
              add_option(c, "--out", module_path, true) && add_option(c, "--flavor", "2", false) &&
              add_option(c, "--arch-abi", k_host_tag, false) && add_option(c, "--compiler", compiler, false);
    // With tcc its path is always passed; with gcc only when the toolchain names one.
    if (ok && !tc.has_compiler) ok = add_option(c, "--tcc", tc.tcc, true);
    else if (ok && tc.compiler[0]) ok = add_option(c, "--gcc", tc.compiler, true);
    return ok;
}

int biosmod_run_builder(const std::vector<std::string>& argv) {
    ProcessRequest req;
    req.argv = argv;
    req.env = env_block();
    req.err = ProcessStderr::join;
    req.niceness = 10;
    req.die_with_parent = true;
    req.max_output = 0;   // everything is echoed as it comes; nothing is kept
    req.on_line = [](const std::string& line) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    };
    const ProcessResult r = platform_process_run(req);
    std::fflush(stdout);
    // A builder ended by a signal has no exit code of its own, so it is reported as -1, like one
    // that never started.
    if (!r.started || r.signal != 0) return -1;
    return r.exit_code;
}

bool biosmod_build_module(const ToolchainPaths& tc, const char* image_path, const char* stem, const char* module_path,
                          char* error, size_t error_size) {
    BiosBuildCommand command;
    if (!biosmod_compose_command(tc, image_path, stem, module_path, &command)) {
        put_error(error, error_size, "build command too long");
        return false;
    }
    biosmod_log("building %s backend from %s with %s (one-time; this can take a while)", stem, image_path,
                tc.has_compiler ? "gcc" : "tcc");
    std::printf("psx_bios_module: %s\n", command.text);
    // Flushed so that the command line appears ahead of the builder's echoed output.
    std::fflush(stdout);
    const int code = biosmod_run_builder(command.argv);
    if (code != 0) {
        char message[200];
        std::snprintf(message, sizeof message, "bios_module_build.py exited %d (see log above)", code);
        put_error(error, error_size, message);
        return false;
    }
    // A zero exit code alone is not enough, because the caller loads the module from this path
    // next.
    if (!biosmod_file_exists(module_path)) {
        put_error(error, error_size, "builder reported success but wrote no module");
        return false;
    }
    return true;
}
