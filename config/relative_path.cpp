/*
 * Rewrites an absolute path as relative to a base directory, resolving both first so that links
 * and dot segments do not hide a match.
 */
#include "config/relative_path.h"

namespace fs = std::filesystem;

fs::path config_make_relative_path(const fs::path& path, const fs::path& base) {
    if (path.empty() || base.empty() || !path.is_absolute()) return path;
    std::error_code ec;
    fs::path p = fs::weakly_canonical(path, ec);
    if (ec) return path;
    fs::path b = fs::weakly_canonical(base, ec);
    if (ec) return path;
    fs::path rel = p.lexically_relative(b);
    // A leading ".." means outside `base`.
    if (rel.empty() || rel.is_absolute() || *rel.begin() == "..") return path;
    return rel;
}
