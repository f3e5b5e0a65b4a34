#include "platform/port_ini.h"

#include "platform/env.h"
#include "platform/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {
// Keys copied into settings variables, in the order they are applied. Only
// the display rows apply in the unenhanced test mode.
struct BridgeRow {
    const char* key;
    const char* var;
    bool display;
};
const BridgeRow k_bridge[] = {
    {"fill", "PS1_OSTRAND_FILL_SCREEN", true},
    {"aspect", "PS1_OSTRAND_OUTPUT_ASPECT", true},
    {"width", "PS1_OSTRAND_WINDOW_WIDTH", true},
    {"height", "PS1_OSTRAND_WINDOW_HEIGHT", true},
    {"refresh", "PS1_OSTRAND_REFRESH_HZ", true},
    {"resolution", "PSX_INTERNAL_RESOLUTION", false},
    {"aa", "PSX_AA_MODE", false},
    {"filter", "PSX_TEXTURE_FILTER", false},
    {"geometry", "PSX_GEOMETRY_CORRECTION", false},
    {"perspective", "PSX_PERSPECTIVE_TEXTURING", false},
    {"cpu", "PSX_PGXP_CPU_MODE", false},
    {"color", "PSX_PGXP_COLOR", false},
    {"lod", "PSX_TEXTURE_LOD", false},
    {"aniso", "PSX_ANISO", false},
    {"fmv", "PSX_FMV_CHROMA", false},
    {"vsync", "PSX_VSYNC", false},
    {"bloom", "PSX_BLOOM", false},
};

const char k_header[] = "# Brackwater native port settings";
}  // namespace

PortIniSettings& host_port_ini() {
    static PortIniSettings s;
    return s;
}

void host_read_port_ini(PortIniSettings* s, const std::string& path) {
    s->path = path;
    s->entries.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        s->entries[line.substr(0, eq)] = line.substr(eq + 1);
    }
}

std::string host_port_ini_get(const PortIniSettings& s, const char* key, const char* fallback) {
    auto it = s.entries.find(key);
    if (it != s.entries.end()) return it->second;
    return fallback ? fallback : "";
}

int host_port_ini_get_int(const PortIniSettings& s, const char* key, int fallback) {
    auto it = s.entries.find(key);
    if (it == s.entries.end() || it->second.empty()) return fallback;
    const char* text = it->second.c_str();
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0') return fallback;
    if (v < -1 || v > 32767) return fallback;
    return (int)v;
}

void host_apply_port_ini_env() {
    const PortIniSettings& s = host_port_ini();
    std::string mode;
    bool test_original = env_get("PS1_OSTRAND_TEST_ORIGINAL", &mode) && !mode.empty() && mode[0] == '1';
    for (const BridgeRow& row : k_bridge) {
        if (test_original && !row.display) continue;
        std::string v = host_port_ini_get(s, row.key, "");
        if (!v.empty()) env_set(row.var, v.c_str());
    }
    if (!test_original) {
        std::string style = host_port_ini_get(s, "style", "");
        if (style == "vibrant" || style == "neutral") {
            std::filesystem::path shader = std::filesystem::path(s.path).parent_path() / "ostrand-postfx" / (style + ".pfx");
            env_set("PSX_POST_SHADER", shader.string().c_str());
        }
    }
    if (!env_get("PS1_OSTRAND_FILL_SCREEN", nullptr)) env_set("PS1_OSTRAND_FILL_SCREEN", "1");
}

// The new text goes to "<path>.tmp" and is renamed over the file, so readers
// see the old file or the new one, never a part. The previous version is
// copied (not moved) to "<path>.bak" first, so there is no moment without
// an ini.
bool host_write_port_ini(const PortIniSettings& s) {
    if (s.path.empty()) return false;
    const std::string bak = s.path + ".bak";
    AtomicFile out;
    if (!atomic_file_open(&out, s.path, nullptr)) return false;
    std::FILE* f = out.f;
    bool ok = std::fprintf(f, "%s\n", k_header) >= 0;
    for (const auto& [key, value] : s.entries) {
        if (!ok) break;
        // The reader drops one '\r' before the newline: a value that ends in
        // '\r' gets one more, so it reads back whole.
        const bool extra_cr = !value.empty() && value.back() == '\r';
        ok = std::fwrite(key.data(), 1, key.size(), f) == key.size() && std::fputc('=', f) != EOF &&
             std::fwrite(value.data(), 1, value.size(), f) == value.size() &&
             (!extra_cr || std::fputc('\r', f) != EOF) && std::fputc('\n', f) != EOF;
    }
    if (!ok || !atomic_file_close(&out, nullptr)) {
        atomic_file_discard(&out);
        return false;
    }
    std::error_code ec;
    if (std::filesystem::exists(s.path, ec)) {
        if (!platform_copy_file(s.path, bak)) {
            atomic_file_discard(&out);
            return false;
        }
    } else {
        std::remove(bak.c_str());
    }
    return atomic_file_commit(&out, nullptr);
}
