// The triangle log: a diagnostic of the precise-vertex path, switched on
// and off while the game runs by creating and removing "<path>.on". The
// file is opened for appending when first needed and kept open; a missing
// switch file closes it, so recreating the switch appends to the same file.
#include <cstdio>
#include <filesystem>
#include <string>

#include "render_gl/draw/gl_draw_state.h"
#include "render_gl/draw/gl_pgxp.h"

namespace {
FILE* s_log = nullptr;

// The log, open, while the path is set and its switch file exists.
FILE* log_file() {
    const std::string& path = gl_pgxp_env().log_path;
    if (path.empty()) return nullptr;
    std::error_code error;
    if (!std::filesystem::exists(path + ".on", error)) {
        gl_tri_log_close();
        return nullptr;
    }
    // A log that cannot be opened is not reported: nothing is logged.
    if (!s_log) s_log = std::fopen(path.c_str(), "a");
    return s_log;
}
}  // namespace

void gl_tri_log_triangle(char kind, bool tested, i32 blend, bool depths_valid, const float* xs, const float* ys,
                         const float* depths) {
    FILE* f = log_file();
    if (!f) return;
    std::fprintf(f, "%c %d %d %d", kind, tested ? 1 : 0, blend, depths_valid ? 1 : 0);
    for (i32 i = 0; i < 3; ++i)
        std::fprintf(f, " %.3f %.3f %.1f", (double)xs[i], (double)ys[i], depths_valid ? (double)depths[i] : 0.0);
    const GlDrawState& d = gl_draw;
    std::fprintf(f, " area %d %d %d %d\n", d.area_left, d.area_top, d.area_right, d.area_bottom);
    std::fflush(f);
}

void gl_tri_log_clear() {
    if (FILE* f = log_file()) {
        std::fputs("C\n", f);
        std::fflush(f);
    }
}

void gl_tri_log_close() {
    if (s_log) std::fclose(s_log);
    s_log = nullptr;
}
