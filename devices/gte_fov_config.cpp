// The field-of-view scale of the game configuration file ([video]
// fov_scale), read once at start-up. Kept apart from the rest of the GTE
// because the TOML parser is slow to compile.
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <toml.hpp>

#include "devices/gte_enhance.h"
#include "platform/utf8.h"

namespace {

constexpr double MAX_SCALE = 8.0;

// true with the scale, or false with the reason for the message: the
// reader's error text, or what is wrong with the value.
bool read_fov_scale(const char* path, double* scale, std::string* why) {
    try {
        // The TOML reader would take a folder or a pipe for a file of any
        // size: only a regular file is read.
        std::error_code ec;
        if (!path || !std::filesystem::is_regular_file(path, ec)) {
            *why = std::string("toml::parse: file open error -> ") + (path ? path : "");
            return false;
        }
        // The TOML reader overreads some invalid UTF-8: it sees only UTF-8.
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const std::string bytes = text.str();
        if (!utf8_is_valid(bytes.data(), bytes.size())) {
            *why = std::string("not valid UTF-8 text: ") + path;
            return false;
        }
        const toml::value root = toml::parse(text, std::string(path));
        if (!root.contains("video")) return true;
        const toml::value& video = toml::find(root, "video");
        if (!video.as_table().count("fov_scale")) return true;
        const toml::value& v = toml::find(video, "fov_scale");
        double s;
        if (v.is_integer()) s = (double)v.as_integer();
        else if (v.is_floating()) s = v.as_floating();
        else {
            *why = "must be a number";
            return false;
        }
        if (!std::isfinite(s) || !(s > 0.0) || s > MAX_SCALE) {
            *why = "must be > 0 and <= 8";
            return false;
        }
        *scale = s;
        return true;
    } catch (const std::exception& e) {
        *why = e.what();
        return false;
    }
}

}  // namespace

double gte_load_fov_scale(const char* game_config_path) {
    double scale = 1.0;
    std::string why;
    if (read_fov_scale(game_config_path, &scale, &why)) return scale;
    std::fprintf(stderr, "corvane: [video] fov_scale ignored (%s); using 1.0 (faithful)\n", why.c_str());
    return 1.0;
}
