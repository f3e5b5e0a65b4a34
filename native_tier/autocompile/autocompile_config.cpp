// The autocompile configuration: backend choice, compiler search, the
// command check and the degraded reason. The bootstrap calls all of this
// once, on its own thread, while start-up waits for it; nothing here runs
// concurrently with itself.
#include "native_tier/autocompile/autocompile_config.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "native_tier/native_diag.h"
#include "platform/env.h"
#include "platform/process.h"

namespace {

// Holds the start-up settings for the compile runs and checks them before the first run needs
// them. The backend comes from the environment override, then the configured request, then whether
// a compiler was found. autocompile_check_command stores the command and its working folder first,
// then looks up the interpreter and the two named paths. A failed lookup only prints a message and
// records a degraded reason; the command stays configured. All state sits in one static object
// without a lock, and the getters return references into it.
constexpr size_t PATH_ENTRY_MAX = 479;   // longer PATH entries are skipped
constexpr size_t TOKEN_MAX = 259;        // an interpreter or path named in the command

struct AutocompileConfig {
    int compiler_found = -1;   // -1 not searched yet
    int effective_backend = 0;
    std::string cache_dir;
    std::string captures_path;
    std::string command;
    std::vector<std::string> argv;
    std::string working_dir;
    bool initialised = false;
    char degraded[AUTOCOMPILE_REASON_MAX + 1] = {};
};
AutocompileConfig s_config;

// Null gives an empty string. strnlen stops at max, so no more than max characters of a long text
// are read.
std::string cut(const char* text, size_t max) {
    if (!text) return std::string();
    return std::string(text, strnlen(text, max));
}

int backend_from_text(const char* want) {
    if (!want || !*want) return AUTOCOMPILE_AUTO;
    if (!std::strcmp(want, "gcc")) return AUTOCOMPILE_GCC;
    if (!std::strcmp(want, "tcc")) return AUTOCOMPILE_TCC;
    if (!std::strcmp(want, "auto-no-gcc")) return AUTOCOMPILE_AUTO_NO_GCC;
    return AUTOCOMPILE_AUTO;
}

// The environment wins over the request, but an unknown value there is ignored and the request
// decides. Only an automatic choice looks at gcc_available: "auto" without a compiler gives
// AUTOCOMPILE_TCC, while an explicit "gcc" gives AUTOCOMPILE_GCC either way.
int resolve(const char* want, bool gcc_available) {
    const int auto_choice = gcc_available ? AUTOCOMPILE_GCC : AUTOCOMPILE_TCC;
    std::string forced;
    if (env_get("PSX_OVERLAY_BACKEND", &forced) && !forced.empty()) {
        if (forced == "gcc") return AUTOCOMPILE_GCC;
        if (forced == "tcc" || forced == "auto-no-gcc") return AUTOCOMPILE_TCC;
        if (forced == "auto") return auto_choice;
    }
    switch (backend_from_text(want)) {
    case AUTOCOMPILE_AUTO_NO_GCC:
    case AUTOCOMPILE_TCC: return AUTOCOMPILE_TCC;
    case AUTOCOMPILE_GCC: return AUTOCOMPILE_GCC;
    default: return auto_choice;
    }
}

// The first token of the command: the text between its first two double
// quotes when it starts with one, else up to the first blank.
std::string first_token(const std::string& command) {
    std::string token;
    if (!command.empty() && command[0] == '"') {
        const size_t end = command.find('"', 1);
        // Without a closing quote the rest of the command is the token. For "/opt/my py/python3"
        // in quotes the token keeps its blank and loses the quotes.
        token = command.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    } else {
        token = command.substr(0, command.find_first_of(" \t"));
    }
    return token.substr(0, TOKEN_MAX);
}

// The value after the first occurrence of `option` ("--recompiler
// VALUE", "--recompiler=VALUE", quoted or not); empty when absent.
std::string option_value(const std::string& command, const char* option) {
    size_t at = command.find(option);
    if (at == std::string::npos) return std::string();
    at += std::strlen(option);
    while (at < command.size() && (command[at] == ' ' || command[at] == '\t' || command[at] == '=')) ++at;
    std::string value;
    if (at < command.size() && command[at] == '"') {
        const size_t end = command.find('"', at + 1);
        value = command.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    } else {
        // In `x --recompiler=bin/rc --y` the option starts at 2 and is 12 long, the '=' at 14 is
        // skipped, and the value runs from 15 up to the blank at 21, giving the 6 characters
        // bin/rc. With no later blank the count is huge and substr stops at the end of the text;
        // an option at the very end gives an empty value.
        value = command.substr(at, command.find_first_of(" \t", at) - at);
    }
    return value.substr(0, TOKEN_MAX);
}

// Declared apart from its definition so that it can carry the format attribute, which lets the
// compiler check the arguments against the format.
void warn(const char* format, ...) __attribute__((format(printf, 1, 2)));
void warn(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::vprintf(format, ap);
    va_end(ap);
    std::fflush(stdout);
}

void check_interpreter(const std::string& command) {
    const std::string token = first_token(command);
    if (token.empty()) return;
    // An interpreter named with a folder is taken as it is; a bare name is
    // looked for on PATH (never in the working folder).
    const std::string resolved = platform_find_program(token);
    // A resolved path over 259 characters is handled like one that was not found.
    if (!resolved.empty() && resolved.size() <= TOKEN_MAX) {
        warn("corvane: overlay autocompile interpreter: %s\n", resolved.c_str());
        return;
    }
    autocompile_set_degraded_reason(
        "overlay autocompile interpreter \"%s\" does not resolve on PATH; every compile run will fail and overlay "
        "execution will stay in the interpreter.",
        token.c_str());
    warn("corvane: overlay autocompile interpreter '%s' does not resolve on PATH — every compile run will fail.\n",
         token.c_str());
}

void check_named_path(const std::string& command, const char* option) {
    const std::string value = option_value(command, option);
    if (value.empty()) return;
    const std::string& wd = s_config.working_dir;
    // An absolute value is used as it stands and a relative one is joined to the command's working
    // folder. With no working folder it stays relative, and stat resolves it against this
    // process's own folder.
    const std::string resolved = value[0] == '/' || wd.empty() ? value : wd + "/" + value;
    struct stat st;
    // Only existence is tested, so a folder passes as well as a file, and nothing here asks
    // whether it can be executed.
    if (::stat(resolved.c_str(), &st) == 0) return;
    autocompile_set_degraded_reason(
        "overlay autocompile cannot start: %s \"%s\" does not exist (resolved to \"%s\"). Every compile will fail and "
        "overlay execution will stay in the interpreter. Fix the path in [runtime] overlay_autocompile_cmd, or build "
        "the recompiler where it points.",
        option, value.c_str(), resolved.c_str());
    warn("corvane: WARNING: overlay autocompile %s \"%s\" does not exist (resolved to \"%s\").\n"
         "  Every overlay compile will fail and execution will stay in the interpreter.\n"
         "  Query the debug server's autocompile_status (\"degraded_reason\") to see this without a console.\n",
         option, value.c_str(), resolved.c_str());
}

}  // namespace

bool autocompile_find_compiler(void) {
    if (s_config.compiler_found >= 0) return s_config.compiler_found != 0;
    // Recorded as "not found" before the search, so every early return leaves a remembered answer
    // and later calls do not search again.
    s_config.compiler_found = 0;
    std::string path;
    if (!env_get("PATH", &path) || path.empty()) return false;
    size_t start = 0;
    for (;;) {
        const size_t end = path.find(':', start);
        // For /usr/bin:/bin the first colon is at 8, which gives /usr/bin, and the next entry
        // starts at 9. The last entry has no colon and takes the rest of the text; it is tried
        // before the loop ends.
        const std::string dir = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Only absolute folders: an empty or relative entry would search
        // the working folder.
        if (!dir.empty() && dir.size() <= PATH_ENTRY_MAX && dir[0] == '/') {
            for (const char* name : {"gcc", "cc", "clang"}) {
                // The full path is passed, so the lookup tests this one folder instead of
                // searching PATH again.
                if (!platform_find_program(dir + "/" + name).empty()) {
                    s_config.compiler_found = 1;
                    return true;
                }
            }
        }
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

int autocompile_resolve_backend(const char* want, bool gcc_available) {
    s_config.effective_backend = resolve(want, gcc_available);
    return s_config.effective_backend;
}

int autocompile_resolve_backend_final(const char* want, bool gcc_available) {
    return autocompile_resolve_backend(want, gcc_available);
}

int autocompile_effective_backend(void) { return s_config.effective_backend; }

const char* autocompile_backend_name(int code) {
    switch (code) {
    case AUTOCOMPILE_GCC: return "gcc";
    case 2: return "auto";
    case AUTOCOMPILE_TCC: return "tcc";
    case AUTOCOMPILE_AUTO_NO_GCC: return "auto-no-gcc";
    default: return "auto";
    }
}

void autocompile_set_dirs(const char* cache_dir, const char* captures_path) {
    s_config.cache_dir = cut(cache_dir, AUTOCOMPILE_PATH_MAX);
    s_config.captures_path = cut(captures_path, AUTOCOMPILE_PATH_MAX);
}

void autocompile_check_command(const char* command, const char* working_dir, const std::vector<std::string>* argv) {
    const std::string text = command ? command : "";
    // Stored before the checks below, because check_named_path reads it to resolve relative paths.
    s_config.working_dir = cut(working_dir, AUTOCOMPILE_PATH_MAX);
    if (text.size() > AUTOCOMPILE_COMMAND_MAX) {
        std::fprintf(stderr,
                     "corvane: overlay autocompile command is %zu chars, over the %zu-char limit; autocompile DISABLED. "
                     "Shorten the command (an @file for long --force-interior lists) instead of relying on "
                     "truncation.\n",
                     text.size(), AUTOCOMPILE_COMMAND_MAX);
        // Clearing both forms makes autocompile_is_configured answer false, even when an earlier
        // call had stored a valid command.
        s_config.command.clear();
        s_config.argv.clear();
        return;
    }
    s_config.command = text;
    s_config.argv = argv ? *argv : std::vector<std::string>();
    s_config.initialised = true;
    // An empty command is a valid setting that means autocompile is off, so there is nothing to
    // check.
    if (text.empty()) return;
    // The order decides which problem is reported as the degraded reason: an unresolved
    // interpreter is recorded before a missing path, and the first one stays. The console messages
    // appear for each problem.
    check_interpreter(text);
    check_named_path(text, "--recompiler");
    check_named_path(text, "--runtime-include");
}

bool autocompile_is_configured(void) { return !s_config.command.empty(); }
bool autocompile_is_initialised(void) { return s_config.initialised; }

const std::string& autocompile_get_command(void) { return s_config.command; }
const std::vector<std::string>& autocompile_get_command_argv(void) { return s_config.argv; }
const std::string& autocompile_get_working_dir(void) { return s_config.working_dir; }
const std::string& autocompile_get_cache_dir(void) { return s_config.cache_dir; }
const std::string& autocompile_get_captures_path(void) { return s_config.captures_path; }

void autocompile_set_degraded_reason(const char* format, ...) {
    if (s_config.degraded[0]) return;
    va_list ap;
    va_start(ap, format);
    // Text beyond 599 characters is cut, and the terminator always fits.
    std::vsnprintf(s_config.degraded, sizeof s_config.degraded, format, ap);
    va_end(ap);
}

const char* autocompile_get_degraded_reason(void) { return s_config.degraded[0] ? s_config.degraded : nullptr; }

void autocompile_config_reset(void) { s_config = AutocompileConfig(); }
