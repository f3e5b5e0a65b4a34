// C++ emission of a translated module: one host function per guest
// function in the contract's shape, the resume entries and missing-target
// stubs, the tables, the BIOS module's loop and descriptor or the game
// module's lookups, and the static initialiser.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "platform/types.h"
#include "tools/recompiler/code_image.h"
#include "tools/recompiler/discover.h"

namespace recomp {

struct EmitOptions {
    std::string stem = "module";     // output files: <stem>.cpp, <stem>_fn<N>.cpp
    std::string ns;                   // C++ namespace of the functions (default from the stem)
    u32 parts = 1;                    // files the functions are spread over
    bool embed = false;               // no extern "C" exports: several modules in one program
    std::string source_name;          // the input file, for the header comment
    // BIOS descriptor.
    std::string bios_name = "OPENBIOS";
    u32 builtin = 1;
    u32 deliver_event_ret = 0;
    std::vector<std::pair<u32, u32>> patch_ranges = {{0x27B4, 0x27E4}, {0x281C, 0x282C}, {0x357C, 0x358C}};
};

struct OutputFile {
    std::string name;      // file name (no directory)
    std::string content;
};

// The module's files; false with a message when the tables cannot hold it.
bool emit_module(const CodeImage& image, const Program& program, const EmitOptions& options,
                 std::vector<OutputFile>* files, std::vector<std::string>* warnings, std::string* error);

// One function's C++ text (declared in the module's namespace).
std::string emit_function(const CodeImage& image, const Program& program, const Function& fn);
// The host function name of a guest function entry.
std::string function_name(u32 entry);

// Native-module mode: one C file for one code region of guest RAM, its
// functions exported as "func_%08X" (full entry address) and reaching the
// runtime only through the service table (core/abi/native_abi.h, included
// as "native_abi.h") and the context. Builds with gcc -O2 -shared -fPIC
// -fvisibility=hidden and with tcc -shared.
struct NativeModuleOptions {
    bool has_pair_id = false;   // export overlay_pair_id (the manifest has a P line)
    u64 pair_id = 0;
    std::string source_name;    // for the header comment
};

// One function of a module and its code ranges (start as a KSEG0 address,
// length in bytes), at most 16, ascending.
struct NativeFunctionRanges {
    u32 entry = 0;
    std::vector<std::pair<u32, u32>> ranges;
};
constexpr size_t NATIVE_MAX_RANGES = 16;

// False with a message naming the address when a function cannot be
// written as a module function.
bool emit_native_module(const CodeImage& image, const Program& program, const NativeModuleOptions& options,
                        std::string* text, std::vector<NativeFunctionRanges>* functions, std::string* error);
// The export name of a guest function entry.
std::string native_export_name(u32 entry);
// A function's code ranges: its runs of consecutive instructions, the
// closest ones joined (with the words between them) until at most 16 remain.
std::vector<std::pair<u32, u32>> native_function_ranges(const Function& fn);

// BIOS-module mode: the whole translated BIOS as one C file that reaches
// the runtime only through the service table and the BIOS callbacks it is
// given at initialisation (core/abi/native_abi.h, included as
// "native_abi.h"): its functions and tables are file-local, its dispatch
// loop is its own copy of the linked module's (core/abi/bios_loop.h), and
// it exports psx_bios_module_abi, psx_bios_module_codegen_hash,
// psx_bios_module_init and psx_bios_module_backend. The descriptor fields
// (name, builtin, event return, patch ranges) are the EmitOptions'.
bool emit_bios_native_module(const CodeImage& image, const Program& program, const EmitOptions& options,
                             std::string* text, std::string* error);

}  // namespace recomp
