// Turning a player's BIOS image into a BIOS module: the shipped profiles
// (which images can be turned into one), the module cache beside the
// executable, and the one-time build by the toolchain's
// bios_module_build.py. Start-up thread only; the build blocks it.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "platform/types.h"

struct ToolchainPaths;

// One console model a module can be built for: its file-name stem, its
// display name, and the size and CRC-32 of its published image. A row
// whose CRC-32 is not known matches nothing.
struct BiosProfile {
    const char* stem;
    const char* name;
    u32 crc32;
    u32 size;
    bool crc_known;
};
constexpr u32 BIOSMOD_IMAGE_SIZE = 0x80000;
constexpr u64 BIOSMOD_READ_LIMIT = 8u * 1024 * 1024;
constexpr size_t BIOSMOD_PATH_CAPACITY = 1400;    // cache path buffer (1..1,399 characters)
constexpr size_t BIOSMOD_COMMAND_CAPACITY = 6144; // build command (at most 6,142 characters)

// The rows, shipped ones first (a test build adds one for the variant of
// the built-in BIOS image).
const std::vector<BiosProfile>& biosmod_profiles(void);
// The row an image of this size and CRC-32 matches, or null.
const BiosProfile* biosmod_profile_find(u32 crc, u64 size);

// CRC-32 and size of the whole file; false when it cannot be opened, is
// empty or above 8 MiB, or cannot be read whole.
bool biosmod_read_image_crc(const char* path, u32* crc, u32* size);
// <base>/cache/bios/linux-x64/bm2_0bea7895_f2/<stem>_<CRC>.so into out;
// false when it does not have 1 to 1,399 characters.
bool biosmod_cache_path(const char* base_dir, const char* stem, u32 crc, char* out, size_t out_size);
// Creates every folder named by a prefix of path that ends just before a
// '/' or '\' (errors ignored); nothing for a path of 1,200 characters or more.
void biosmod_make_dirs(const char* path);

// The build command as it is shown (each path in double quotes) and as it
// runs (an argument vector, no shell).
struct BiosBuildCommand {
    char text[BIOSMOD_COMMAND_CAPACITY];
    std::vector<std::string> argv;
};
// Append text, or text between double quotes, to the shown command; false,
// with the command unchanged, when it would exceed 6,142 characters.
bool biosmod_append(char* command, const char* text);
bool biosmod_append_quoted(char* command, const char* text);
// The builder command for a toolchain, image, stem and module path; false
// ("build command too long") when it does not fit.
bool biosmod_compose_command(const ToolchainPaths& tc, const char* image_path, const char* stem,
                             const char* module_path, BiosBuildCommand* out);
// Runs the builder at lower priority, dying with this process, its output
// and errors on one pipe echoed to standard output as they come; its exit
// code, or -1 when it could not start or did not exit.
int biosmod_run_builder(const std::vector<std::string>& argv);
// Composes, logs and runs the command; true only when the builder exits 0
// and the module file then exists. Else the message is in error.
bool biosmod_build_module(const ToolchainPaths& tc, const char* image_path, const char* stem, const char* module_path,
                          char* error, size_t error_size);
