// Where the build put the built-in BIOS and its fixtures.
#pragma once
#include <string>

// Joins relative names onto two roots fixed at compile time, the build tree for what the build
// makes and the source tree for inputs and expected texts; no path is checked for existence here.
inline std::string bios_build_path(const std::string& rel) { return std::string(CORVANE_BINARY_DIR) + "/" + rel; }
inline std::string bios_image_path(void) { return bios_build_path("bios/openbios.bin"); }
inline std::string bios_elf_path(void) { return bios_build_path("guest/openbios/openbios.elf"); }
inline std::string bios_module_tables_path(void) { return bios_build_path("generated/bios_module.cpp"); }
inline std::string bios_fixture_path(const std::string& name) { return bios_build_path("guest/tests/bios/" + name + ".exe"); }
inline std::string bios_disc_path(const std::string& name) { return bios_build_path("guest/tests/bios/discs/" + name + ".cue"); }
// The name keeps its extension, as in "pads.pad", unlike bios_disc_path, which adds ".cue" itself.
inline std::string bios_disc_source_path(const std::string& name) {
    return std::string(CORVANE_SOURCE_DIR) + "/guest/tests/bios/disc/" + name;
}
// Keyed by fixture name, so "disc_cdfile" and not its disc's "cdfile".
inline std::string bios_expected_path(const std::string& name) {
    return std::string(CORVANE_SOURCE_DIR) + "/tests/bios/expected/" + name + ".txt";
}
