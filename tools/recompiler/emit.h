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

}  // namespace recomp
