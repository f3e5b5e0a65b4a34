// The autocompile tier's configuration, set once at start-up by the
// native-tier bootstrap: which compiler backend the runs use, whether a C
// compiler is on PATH, the cache folder and captures file every run gets,
// the command and its working folder (checked, with warnings, when it is
// stored), and the degraded reason, the first problem found in the run,
// kept for the crash and last-run reports.
#pragma once
#include <string>
#include <vector>

enum AutocompileBackend {
    AUTOCOMPILE_AUTO = 0,          // only as a request
    AUTOCOMPILE_GCC = 1,
    AUTOCOMPILE_TCC = 3,
    AUTOCOMPILE_AUTO_NO_GCC = 4,   // only as a request
};

constexpr size_t AUTOCOMPILE_PATH_MAX = 511;      // cache folder, captures, working folder
constexpr size_t AUTOCOMPILE_COMMAND_MAX = 8191;
constexpr size_t AUTOCOMPILE_REASON_MAX = 599;

// True when "gcc", "cc" or "clang" is an executable file in an absolute
// folder of PATH (entries of 480 characters or more are skipped). The
// first call decides; later calls answer the same.
bool autocompile_find_compiler(void);
// The backend the runs use (AUTOCOMPILE_GCC or AUTOCOMPILE_TCC) for the
// configured request ("gcc", "tcc", "auto-no-gcc"; anything else or null is
// auto) and whether a gcc-style compiler is available. PSX_OVERLAY_BACKEND,
// read at each call, overrides the request. The answer is recorded as the
// effective backend.
int autocompile_resolve_backend(const char* want, bool gcc_available);
// The same, for the bootstrap's last word on the backend.
int autocompile_resolve_backend_final(const char* want, bool gcc_available);
int autocompile_effective_backend(void);   // 0 before any resolution
// "gcc", "auto", "tcc", "auto-no-gcc"; "auto" for any other code.
const char* autocompile_backend_name(int code);

// The cache folder and captures file handed to every run (null is empty;
// longer texts are cut to 511 characters).
void autocompile_set_dirs(const char* cache_dir, const char* captures_path);
// Stores and checks the command and its working folder (null is empty;
// an empty folder means this process's working folder). A command over
// 8191 characters is refused with a message and leaves autocompile
// unconfigured. `argv`, when given, is the same command as an argument
// vector (the built-in compile command), what a run starts without a shell.
void autocompile_check_command(const char* command, const char* working_dir,
                               const std::vector<std::string>* argv = nullptr);
bool autocompile_is_configured(void);
bool autocompile_is_initialised(void);   // the first command check ran

// What the configuration holds now.
const std::string& autocompile_get_command(void);
const std::vector<std::string>& autocompile_get_command_argv(void);   // empty unless given
const std::string& autocompile_get_working_dir(void);
const std::string& autocompile_get_cache_dir(void);
const std::string& autocompile_get_captures_path(void);

// Sets the degraded reason unless one is set already (the first wins).
void autocompile_set_degraded_reason(const char* format, ...) __attribute__((format(printf, 1, 2)));
// autocompile_get_degraded_reason is in native_tier/native_diag.h.

// Back to the state at start (tests).
void autocompile_config_reset(void);
