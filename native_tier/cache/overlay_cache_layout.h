// The overlay module cache on disk: a contract with the toolchain that
// fills it. Below the cache root, per game id and compiler folder, one
// build folder named by this runtime's code generator, translator hash,
// configuration fingerprint and flavour, with two segment subfolders. In
// each folder: modules named "<region>_<8 hex>[_<8 hex>].so", each with its
// range manifest (".ranges") and perhaps a resident marker (".resident"),
// and the ABI marker that the index writes once every module of the folder
// passed its preflight. The runtime reads all of it and writes nothing but
// that marker.
#pragma once
#include <cstddef>

#include "platform/types.h"

constexpr const char* NATIVE_CACHE_ARCH = "linux-x64";           // the host part of every build folder
constexpr const char* NATIVE_MODULE_EXTENSION = ".so";
constexpr const char* NATIVE_MODULE_PATTERN = "*_*.so";          // folder search
constexpr size_t NATIVE_MODULE_NAME_SHORT = 20;                  // 8 hex, "_", 8 hex, ".so"
constexpr size_t NATIVE_MODULE_NAME_LONG = 29;                   // 8 hex, "_", 8 hex, "_", 8 hex, ".so"
constexpr const char* NATIVE_MANIFEST_EXTENSION = ".ranges";
constexpr const char* NATIVE_RESIDENT_EXTENSION = ".resident";
constexpr const char* NATIVE_RESIDENT_HEADER = "corvane bios resident shard v1";
constexpr const char* NATIVE_SEGMENT_FOLDER_KUSEG = "seg-kuseg";
constexpr const char* NATIVE_SEGMENT_FOLDER_KSEG1 = "seg-kseg1";
constexpr size_t NATIVE_CACHE_PATH_SIZE = 768;                   // a build folder path
constexpr size_t NATIVE_CACHE_SUBPATH_SIZE = 800;                // a segment folder path

// Guest address segments, the top three bits of an address.
constexpr u32 NATIVE_SEG_KUSEG = 0x00000000u;
constexpr u32 NATIVE_SEG_KSEG0 = 0x80000000u;
constexpr u32 NATIVE_SEG_KSEG1 = 0xA0000000u;
constexpr u32 NATIVE_SEG_MASK = 0xE0000000u;
constexpr u32 NATIVE_PHYS_MASK = 0x1FFFFFFFu;

// The compiler folders, scanned in this order, and their ranks (the rank
// of a module is the `kind` of its candidates; higher is preferred).
struct NativeCompilerFolder {
    const char* name;
    u8 rank;
};
constexpr NativeCompilerFolder NATIVE_COMPILER_FOLDERS[] = {{"gcc", 2}, {"tcc", 1}};
// The rank of a compiler folder name: "gcc" 2, "tcc" 1, anything else 0.
u8 native_compiler_rank(const char* folder_name);

// The build folder of one compiler ("%s/%s/%s/%s/cg%d_%08x_gc%08x_f%u"):
// root, game id, compiler, arch, generation, translator hash, fingerprint,
// flavour. A path that does not fit is cut short, and then names no folder.
void native_cache_build_folder(char* out, size_t size, const char* cache_root, const char* game_id,
                               const char* compiler, u32 config_fingerprint);
// A subfolder of a build folder ("%s/%s").
void native_cache_subfolder(char* out, size_t size, const char* build_folder, const char* name);
// The segment of the modules in a folder, from the folder's own name:
// "seg-kuseg" (any case) KUSEG, "seg-kseg1" (any case before the 1) KSEG1,
// anything else KSEG0.
u32 native_segment_of_folder(const char* folder_name);
// The segment of a module from the folder that directly contains it (the
// path component before the file name; "/" and "\" both separate).
u32 native_segment_of_module_path(const char* path);
// The rank of a module outside the index, from its path: 2 when any
// component is "gcc" ignoring case, else 1 for "tcc", else 0.
u8 native_rank_of_module_path(const char* path);
// The module's range manifest: the path with a final ".so" replaced by
// ".ranges" (a path without that ending is copied as it is).
void native_manifest_path_of(char* out, size_t size, const char* module_path);
// The path after its last separator.
const char* native_module_file_name(const char* path);
// ".abi_0002001e.ok": the ABI marker's file name.
void native_abi_marker_name(char* out, size_t size);
// The first 255 bytes of the file hold the resident header before any NUL.
bool native_is_resident_marker(const char* path);

// Exactly eight hexadecimal digits of either case.
bool native_parse_hex8(const char* text, u32* out);
// A module file name by the rule above; the region is its first group.
bool native_parse_dll_name(const char* name, u32* region);
