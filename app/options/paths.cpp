/*
 * Turns written paths into usable ones and keeps the remembered selections. Relative values lead
 * back to one directory search, host_find_executable_dir, whose first answer wins, so an override
 * moves the settings, the remembered files and the paths in them together. Lookups use the
 * error_code overloads, so an unreadable entry counts as missing. Remembered lines are joined to
 * the base directory when read, so a selection stored relative to it stays valid when the whole
 * folder moves.
 */
#include "app/options/paths.h"

#include "config/relative_path.h"
#include "platform/env.h"
#include "platform/exe_dir.h"
#include "platform/atomic_file.h"

#include <cstdio>
#include <fstream>

// Only stored and returned; the searches below do not read it, so setting it does not move the
// base directory.
static std::string s_base_dir;
static fs::path s_override_dir;

void host_override_executable_dir(const fs::path& dir) { s_override_dir = dir; }

void host_set_base_dir_string(const std::string& dir) { s_base_dir = dir; }
const std::string& host_base_dir_string() { return s_base_dir; }

static bool exists_quiet(const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::exists(p, ec);
}

static fs::path absolute_quiet(const fs::path& p) {
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    return ec ? fs::path() : abs;
}

// The parent of `p` made absolute; empty when that fails.
static fs::path parent_of_absolute(const std::string& p) {
    fs::path abs = absolute_quiet(p);
    return abs.empty() ? abs : abs.parent_path();
}

fs::path host_get_executable_dir(const char* program_path) {
    fs::path dir = host_find_executable_dir(program_path);
    return dir.empty() ? fs::path(".") : dir;
}

fs::path host_find_executable_dir(const char* program_path) {
    if (!s_override_dir.empty()) return s_override_dir;
    std::string exe = platform_exe_path();
    if (!exe.empty()) return fs::path(exe).parent_path();
    std::string appimage;
    if (env_get("APPIMAGE", &appimage) && !appimage.empty()) {
        fs::path dir = parent_of_absolute(appimage);
        if (!dir.empty()) return dir;
    }
    // A bare program name is taken against the current directory, because absolute does not search
    // PATH: "corvane" started in /work gives /work.
    if (program_path && *program_path) {
        fs::path dir = parent_of_absolute(program_path);
        if (!dir.empty()) return dir;
    }
    return fs::path();
}

fs::path host_resolve_beside_executable(const char* program_path, const std::string& value) {
    if (value.empty()) return fs::path();
    fs::path v(value);
    if (v.is_absolute()) return v;
    fs::path joined = host_get_executable_dir(program_path) / v;
    fs::path abs = absolute_quiet(joined);
    return abs.empty() ? joined : abs;
}

// Climbs one parent at a time: from /a/b it tries /a/b/rel, /a/rel, then /rel. The root is its own
// parent, so the comparison ends the loop there. A start that is not a directory gives way to its
// parent first.
fs::path host_find_in_ancestors(const fs::path& start, const fs::path& rel) {
    std::error_code ec;
    fs::path dir = absolute_quiet(start);
    if (dir.empty()) dir = fs::current_path(ec);
    if (dir.empty()) return fs::path();
    if (!fs::is_directory(dir, ec)) dir = dir.parent_path();
    while (!dir.empty()) {
        if (exists_quiet(dir / rel)) return dir;
        fs::path parent = dir.parent_path();
        if (parent.empty() || parent == dir) break;
        dir = parent;
    }
    return fs::path();
}

fs::path host_resolve_setting_path(const std::string& value, const char* program_path) {
    if (value.empty()) return fs::path();
    fs::path v(value);
    // The current directory is tried before the base directory, so a relative value may find a
    // different file when started elsewhere.
    if (exists_quiet(v)) return absolute_quiet(v);
    if (v.is_absolute()) return fs::path();
    fs::path base = host_get_executable_dir(program_path);
    if (exists_quiet(base / v)) return absolute_quiet(base / v);
    fs::path found = host_find_in_ancestors(base, v);
    if (!found.empty()) return absolute_quiet(found / v);
    return fs::path();
}

std::string host_take_path_argument(int argc, char** argv, int* index) {
    int first = *index + 1;
    std::string joined = argv[first];
    std::string best;
    int best_end = -1;
    if (exists_quiet(joined)) {
        best = joined;
        best_end = first;
    }
    // A longer match replaces a shorter one, so the scan goes on after a hit. With "--disc My
    // Game.cue --x" and only "My Game.cue" on disk, "My" fails, the joined pair matches, and
    // *index ends on "Game.cue".
    for (int j = first + 1; j < argc; ++j) {
        if (argv[j][0] == '-' && argv[j][1] == '-') break;
        joined += ' ';
        joined += argv[j];
        if (exists_quiet(joined)) {
            best = joined;
            best_end = j;
        }
    }
    if (best_end < 0) {
        *index = first;
        return argv[first];
    }
    *index = best_end;
    return best;
}

fs::path host_remembered_path_file(const char* program_path, const char* file_name) {
    return host_get_executable_dir(program_path) / file_name;
}

fs::path host_read_remembered_path(const char* program_path, const char* file_name) {
    std::ifstream in(host_remembered_path_file(program_path, file_name), std::ios::binary);
    if (!in) return fs::path();
    std::string line;
    // getline drops the '\n' but leaves the '\r' of a CRLF ending, which would otherwise become
    // part of the name.
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    // A NUL ends the path the system sees: such a line names no file.
    if (line.empty() || line.find('\0') != std::string::npos) return fs::path();
    return host_resolve_beside_executable(program_path, line);
}

// Written through a temporary name so a failed write never leaves half a line.
void host_write_remembered_path(const char* program_path, const char* file_name, const fs::path& path) {
    fs::path file = host_remembered_path_file(program_path, file_name);
    std::string text = config_make_relative_path(path, host_get_executable_dir(program_path)).generic_string();
    text += '\n';
    platform_write_file_atomic(file.string(), text.data(), text.size(), nullptr);
}
