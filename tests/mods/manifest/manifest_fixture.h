// Manifests for the reader's tests: the fixture folder of manifests that
// read, and a package folder in a temporary directory for texts written by
// the tests.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "mods/manifest/mod_package_manager.h"
#include "tests/support/test_paths.h"

// The top-level keys of a package that reads (before any table).
inline std::string manifest_identity(int format_version = 1) {
    return "format_version = " + std::to_string(format_version) + "\nid = \"p\"\nversion = \"1.0.0\"\nname = \"P\"\n";
}
inline const std::string k_manifest_target = "[[target]]\ngame_id = \"CRVN-00001\"\n";
inline const std::string k_manifest_feature = "[[feature]]\nid = \"f\"\nname = \"F\"\n";

// A feature-style package with the one feature "f", then `tables`.
inline std::string manifest_package(int format_version, const std::string& tables) {
    return manifest_identity(format_version) + k_manifest_target + k_manifest_feature + tables;
}

// An [[option]] table labelled "L"; `rest` holds its other keys.
inline std::string manifest_option(const std::string& feature, const std::string& id, const std::string& type,
                                   const std::string& rest) {
    return "[[option]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"L\"\ntype = \"" + type + "\"\n" +
           rest;
}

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
// Files of the package folder beside the manifest: name to content; a name
// ending in '/' is made a folder.
using ManifestFiles = std::map<std::string, std::string>;

inline ManifestRead manifest_read_text(const std::string& text, const ManifestFiles& files = {}) {
    ManifestRead r;
    const std::filesystem::path dir = test_temp_dir("manifest");
    r.path = dir / "manifest.toml";
    std::ofstream(r.path, std::ios::binary) << text;
    for (const auto& [name, content] : files) {
        if (name.ends_with('/')) {
            std::filesystem::create_directories(dir / name);
        } else {
            std::filesystem::create_directories((dir / name).parent_path());
            std::ofstream(dir / name, std::ios::binary) << content;
        }
    }
    r.ok = CorvaneV4::ModPackageManager::read_manifest(r.path, r.package, &r.error);
    std::filesystem::remove_all(dir);
    return r;
}

// A manifest with its fault: read, it must fail with "<path>: " and exactly
// the message.
struct ManifestFault {
    const char* what;
    std::string text;
    std::string message;
};
inline void expect_manifest_faults(const std::vector<ManifestFault>& cases, const ManifestFiles& files = {}) {
    for (const ManifestFault& c : cases) {
        const ManifestRead r = manifest_read_text(c.text, files);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_EQ(r.error, r.path.string() + ": " + c.message) << c.what;
    }
}

// A fixture of the folder of manifests that read, read without error.
inline CorvaneV4::ModPackage manifest_read_fixture(const std::string& name) {
    CorvaneV4::ModPackage p;
    std::string error;
    EXPECT_TRUE(CorvaneV4::ModPackageManager::read_manifest(manifest_fixture(name), p, &error)) << name << ": " << error;
    return p;
}

// Manifests refused by the TOML reader (a missing key, a wrong type): the
// reader's own text after our prefix, whatever its wording.
inline void expect_manifest_library_faults(const std::vector<std::string>& texts, const ManifestFiles& files = {}) {
    for (const std::string& text : texts) {
        const ManifestRead r = manifest_read_text(text, files);
        EXPECT_FALSE(r.ok) << text;
        EXPECT_TRUE(r.error.starts_with(r.path.string() + ": ")) << text << "\n" << r.error;
        EXPECT_GT(r.error.size(), r.path.string().size() + 2) << text;
    }
}
