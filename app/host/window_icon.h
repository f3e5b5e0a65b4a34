// The game window's icon: corvane.png found beside the executable.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

struct SDL_Window;

// First regular file of base/assets/corvane.png, base/corvane.png,
// base/../assets/corvane.png; empty when none.
std::string host_find_icon_in(const std::filesystem::path& base);
// The same for the executable's directory, found once and cached.
std::string host_find_icon_path(const char* program_path);
// Reads and decodes an image file into 8-bit RGBA; false for an empty,
// unreadable or undecodable file.
bool host_load_icon_pixels(const std::string& path, std::vector<unsigned char>* rgba, int* width, int* height);
// Gives `window` the icon; any failure leaves the default icon silently.
void host_set_window_icon(SDL_Window* window, const char* program_path);
