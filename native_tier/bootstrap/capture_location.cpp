// The capture store's location from the environment and environment files.
#include "native_tier/bootstrap/capture_location.h"

#include <cctype>
#include <fstream>

#include "native_tier/overlay_bootstrap.h"
#include "platform/env.h"

namespace fs = std::filesystem;

namespace {

// The executable's own folder counts as the first of the eight. From /a/b/c the search visits c,
// b, a and /, and ends there early.
constexpr int ENV_FILE_FOLDERS = 8;   // the executable's folder and its parents

// The casts are needed because isspace is undefined for negative char values. Blank text gives an
// empty string, and the '\r' that getline leaves from a CRLF file is removed too.
std::string trim(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace((unsigned char)text[begin])) ++begin;
    while (end > begin && std::isspace((unsigned char)text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

std::string unquote(const std::string& value) {
    // The size test keeps a lone quote from matching itself. One pair is removed: "a b" in quotes
    // becomes a b, while text with differing quotes at its ends stays as it is.
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
        return value.substr(1, value.size() - 2);
    return value;
}

// Reads `file`; true when the search may stop (a setting is now set).
bool read_candidate(const fs::path& file, CaptureSettings* s) {
    // A file that exists but sets neither key, or sets them to nothing, does not end the search.
    return overlay_read_env_file(file, s) && (!s->captures.empty() || !s->capture_root.empty());
}

}  // namespace

// With base /srv/game, "caps" becomes /srv/game/caps, while "/data/caps" is returned unchanged.
fs::path overlay_resolve_against(const fs::path& base, const std::string& text) {
    const fs::path p(text);
    return p.is_absolute() ? p : base / p;
}

bool overlay_read_env_file(const fs::path& file, CaptureSettings* s) {
    std::ifstream in(file);
    if (!in) return false;
    ++s->files_read;
    for (std::string raw; std::getline(in, raw);) {
        const std::string line = trim(raw);
        if (line.empty() || line[0] == '#') continue;
        // The split is at the first '=', so a value may itself contain that character. Lines
        // without one are ignored.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = trim(line.substr(0, eq));
        // The key must match exactly, so a line starting with "export " is ignored. A repeated key
        // overwrites the earlier value.
        std::string* setting = key == "PSX_OVERLAY_CAPTURES"       ? &s->captures
                               : key == "PSX_OVERLAY_CAPTURE_ROOT" ? &s->capture_root
                                                                   : nullptr;
        if (!setting) continue;
        *setting = unquote(trim(line.substr(eq + 1)));
        // Relative values are meant from the folder of the file that holds them, so base moves
        // away from the project root.
        s->base = file.parent_path();
    }
    return true;
}

CaptureSettings overlay_capture_settings(const fs::path& project_root, const fs::path& exe_dir) {
    CaptureSettings s;
    s.base = project_root;
    s.captures = env_get_or("PSX_OVERLAY_CAPTURES", "");
    s.capture_root = env_get_or("PSX_OVERLAY_CAPTURE_ROOT", "");
    // One variable is enough to skip the files completely. The two sources are not mixed, and base
    // stays the project root.
    if (!s.captures.empty() || !s.capture_root.empty()) return s;
    if (read_candidate(project_root / ".corvane.env", &s) || read_candidate(project_root / ".env", &s)) return s;
    fs::path dir = exe_dir;
    // "/opt/game/" has an empty file name and its parent is "/opt/game", the same folder. Without
    // this step the first climb would go nowhere and use up one of the eight tries.
    if (!dir.has_filename() && dir.has_relative_path()) dir = dir.parent_path();   // a trailing '/'
    for (int i = 0; i < ENV_FILE_FOLDERS; ++i) {
        if (read_candidate(dir / ".corvane.env", &s)) break;
        const fs::path parent = dir.parent_path();
        // The root is its own parent, and a single relative name has an empty one. Either way
        // there is nowhere left to climb.
        if (parent == dir || parent.empty()) break;
        dir = parent;
    }
    return s;
}

fs::path overlay_capture_candidate(const CaptureSettings& s, const fs::path& exe_dir, const std::string& game_id) {
    // The captures setting names the file itself, so the game id is not added to it; only the
    // capture root gets a folder for each game.
    if (!s.captures.empty()) return overlay_resolve_against(s.base, s.captures);
    if (!s.capture_root.empty())
        return overlay_resolve_against(s.base, s.capture_root) / game_id / "overlay_captures.json";
    return exe_dir / "overlay_captures.json";
}
