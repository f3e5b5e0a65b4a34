/*
 * Finds the icon image, decodes it to RGBA and gives it to the SDL window. The path search runs
 * once and its result is cached; reading and decoding happen on each call that sets an icon. Every
 * failing step returns early, so a missing or broken image never stops start-up.
 */
#include "app/host/window_icon.h"

#include "app/options/paths.h"

#include <SDL.h>
#include <cstdio>
#include <stb_image.h>

namespace fs = std::filesystem;

static fs::path icon_base_dir(const char* program_path) {
    fs::path found = host_find_executable_dir(program_path);
    if (!found.empty()) return found;
    if (char* sdl_base = SDL_GetBasePath()) {
        // The path object copies SDL's string, which the caller owns and must free.
        fs::path dir(sdl_base);
        SDL_free(sdl_base);
        if (!dir.empty()) return dir;
    }
    return fs::path(".");
}

std::string host_find_icon_in(const fs::path& base) {
    const fs::path candidates[] = {base / "assets" / "corvane.png", base / "corvane.png",
                                   base / ".." / "assets" / "corvane.png"};
    for (const fs::path& c : candidates) {
        // The error_code overload makes an unreadable folder count as no match instead of
        // throwing.
        std::error_code ec;
        if (fs::is_regular_file(c, ec)) return c.string();
    }
    return std::string();
}

std::string host_find_icon_path(const char* program_path) {
    static bool s_found = false;
    static std::string s_path;
    // The first call decides: an empty result is cached too, and later calls ignore their
    // program_path.
    if (!s_found) {
        s_path = host_find_icon_in(icon_base_dir(program_path));
        s_found = true;
    }
    return s_path;
}

bool host_load_icon_pixels(const std::string& path, std::vector<unsigned char>* rgba, int* width, int* height) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::vector<unsigned char> bytes;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size >= 1 && std::fseek(f, 0, SEEK_SET) == 0) {
        bytes.resize((size_t)size);
        if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
    }
    std::fclose(f);
    // The decoder takes its length as an int, so larger inputs are refused before the cast.
    if (bytes.empty() || bytes.size() > 0x7FFFFFFF) return false;
    int w = 0, h = 0, channels = 0;
    // The final 4 forces four channels whatever the file holds, so 32 x 32 pixels give 4096 bytes.
    unsigned char* pixels = stbi_load_from_memory(bytes.data(), (int)bytes.size(), &w, &h, &channels, 4);
    if (!pixels) return false;
    bool ok = w > 0 && h > 0;
    if (ok) {
        rgba->assign(pixels, pixels + (size_t)w * (size_t)h * 4);
        *width = w;
        *height = h;
    }
    stbi_image_free(pixels);
    return ok;
}

void host_set_window_icon(SDL_Window* window, const char* program_path) {
    if (!window) return;
    std::string path = host_find_icon_path(program_path);
    if (path.empty()) return;
    std::vector<unsigned char> rgba;
    int w = 0, h = 0;
    if (!host_load_icon_pixels(path, &rgba, &w, &h)) return;
    // The surface borrows the pixels of rgba, so the vector must outlive it.
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormatFrom(rgba.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface) return;
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}
