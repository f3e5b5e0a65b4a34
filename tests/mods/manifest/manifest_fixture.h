// Manifests for the reader's tests: the fixture folder of manifests that
// read, and a package folder in a temporary directory for texts written by
// the tests.
#pragma once
#include <filesystem>
#include <fstream>
#include <string>

#include "mods/manifest/mod_package_manager.h"
#include "tests/support/test_paths.h"

// The top-level keys of a package that reads (before any table).
inline std::string manifest_identity(int format_version = 1) {
    return "format_version = " + std::to_string(format_version) + "\nid = \"p\"\nversion = \"1.0.0\"\nname = \"P\"\n";
}
inline const std::string k_manifest_target = "[[target]]\ngame_id = \"CRVN-00001\"\n";
inline const std::string k_manifest_feature = "[[feature]]\nid = \"f\"\nname = \"F\"\n";

inline std::filesystem::path manifest_fixture(const std::string& name) {
    return std::filesystem::path(test_source_path("tests/mods/manifest/data/good")) / name;
}

// Writes `text` as manifest.toml of a fresh package folder and reads it.
struct ManifestRead {
    std::filesystem::path path;
    CorvaneV4::ModPackage package;
    std::string error;
    bool ok = false;
};
inline ManifestRead manifest_read_text(const std::string& text) {
    ManifestRead r;
    const std::filesystem::path dir = test_temp_dir("manifest");
    r.path = dir / "manifest.toml";
    std::ofstream(r.path, std::ios::binary) << text;
    r.ok = CorvaneV4::ModPackageManager::read_manifest(r.path, r.package, &r.error);
    std::filesystem::remove_all(dir);
    return r;
}
