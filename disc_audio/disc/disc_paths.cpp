/*
 * Compares and converts paths for the mount code, reporting file system errors through error codes
 * so that a failed query falls back to the path text.
 */
#include "disc_audio/disc/disc_paths.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace {
// Bytes outside a-z pass unchanged, so multi-byte UTF-8 characters must match exactly.
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 32) : c; }
}  // namespace

bool text_equal_nocase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return true;
}

bool path_has_extension(const std::string& path, const char* ext) {
    // A file named just ".cue" has no extension; a null ext matches such names.
    return text_equal_nocase(fs::path(path).extension().string(), ext ? ext : "");
}

std::string path_make_absolute(const std::string& path) {
    fs::path p(path);
    if (p.is_absolute()) return path;
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    return ec ? path : abs.string();
}

bool paths_same_file(const std::string& a, const std::string& b) {
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec)) {
        ec.clear();
        bool same = fs::equivalent(a, b, ec);
        if (!ec && same) return true;
    }
    // Also reached when the identity test fails or says no. Purely textual: "a/./b/../c.bin"
    // equals "a/c.bin".
    return fs::path(a).lexically_normal() == fs::path(b).lexically_normal();
}

std::string path_file_name(const std::string& path) { return fs::path(path).filename().string(); }
