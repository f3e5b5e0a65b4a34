// Small texture-pack folders for the tests: files by name, valid names to
// give them, and a pack opened from a folder.
#pragma once
#include "hd_textures/packs/yaml_pack.h"

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

// A fresh empty folder for one test.
fs::path pack_test_dir(const std::string& tag);
// Writes `bytes` to path, making its folders.
void put_file(const fs::path& path, const std::string& bytes = "");
std::string read_file_text(const fs::path& path);

// A valid P4 upload name (64x256 region used whole, palette 0..15) with the
// given 16-digit texture hash; `ext` is appended as given.
std::string p4_upload_name(const std::string& hash16, const std::string& ext = ".png");
// A valid C16 texture-page name.
std::string c16_page_name(const std::string& hash16, const std::string& ext = ".png");

// Opens the pack at root; fails the test (and answers null) when it does
// not open.
YamlTexturePack* open_pack(const fs::path& root);
