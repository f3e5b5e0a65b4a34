// Function discovery: recursive descent from the seeds over direct
// branches, jumps, calls and recognisable jump tables. Every call target
// becomes a function; each function owns the blocks reachable from its
// entry without passing another function's entry, and the return points
// of its calls are resume points inside it.
#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/types.h"
#include "tools/recompiler/code_image.h"
#include "tools/recompiler/mips_decode.h"

namespace recomp {

struct Block {
    u32 start = 0;
    u32 count = 0;   // instructions, a final delay slot included
};

struct Function {
    u32 entry = 0;                     // canonical
    std::vector<Block> blocks;         // ascending by start
    std::vector<u32> resume_points;    // return points inside it, ascending
    std::vector<u32> code;             // every instruction address, ascending
    bool exc_return = false;           // its register jumps end a nested handler
};

struct DiscoverOptions {
    bool strict = true;               // an undecodable word on a path is an error
    std::set<u32> exc_return;         // functions whose returns end a nested handler
};

struct Program {
    std::map<u32, Insn> insns;                    // decoded instructions by canonical address
    std::map<u32, std::vector<u32>> jump_tables;  // jr address -> targets, in table order
    std::set<u32> entries;                        // function entries
    std::vector<Function> functions;              // ascending by entry
    std::set<u32> bad;                            // undecodable instructions met (not strict)
    std::vector<std::string> warnings;
};

// False with a message naming the address on bad input: a seed outside the
// image, an undecodable word on a path (strict), a branch in a delay slot,
// code running off the end of the image.
bool discover(const CodeImage& image, const std::vector<u32>& seeds, const DiscoverOptions& options,
              Program* out, std::string* error);

// The function that holds a canonical address as one of its block starts
// (nullptr when none).
const Function* find_function(const Program& program, u32 entry);

}  // namespace recomp
