// Mods folders for the store and selection tests: package versions written
// as small legacy manifests, and a look at what a folder holds.
#pragma once
#include <filesystem>
#include <fstream>
#include <string>

#include "mods/manifest/mod_package_manager.h"
#include "tests/support/test_paths.h"

namespace store_test {

namespace fs = std::filesystem;

// A manifest that reads, for `id` and `version`; `description` tells
// copies apart.
inline std::string manifest_text(const std::string& id, const std::string& version,
                                 const std::string& description = "") {
    return "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"N\"\ndescription = \"" +
           description + "\"\n[[target]]\ngame_id = \"CRVN-00001\"\n";
}

inline void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// <root>/<folder_id>/<folder_version>/manifest.toml declaring id and
// version.
inline fs::path put_version(const fs::path& root, const std::string& id, const std::string& version,
                            const std::string& description = "") {
    const fs::path manifest = root / id / version / "manifest.toml";
    write_file(manifest, manifest_text(id, version, description));
    return manifest;
}

// A fresh mods folder (not made yet) inside a fresh temporary folder.
inline fs::path fresh_mods(const std::string& tag) { return fs::path(test_temp_dir("store-" + tag)) / "mods"; }

}  // namespace store_test
