// The package manager of the mod-package code. Here: reading one package
// version's manifest.toml into its record.
#pragma once
#include <filesystem>
#include <string>

#include "mods/manifest/mod_package.h"

namespace CorvaneV4 {

class ModPackageManager {
  public:
    // Reads and checks the manifest file at `path` (format versions 1 to
    // 9) into `package`. True when every rule holds. False otherwise, with
    // "<path>: <message>" in `error` when it is not null: the first failing
    // check in reading order, or the TOML library's message. After false
    // the record holds a partial read and must not be used. Throws
    // nothing; keeps no state.
    static bool read_manifest(const std::filesystem::path& path, ModPackage& package, std::string* error);
};

}  // namespace CorvaneV4
