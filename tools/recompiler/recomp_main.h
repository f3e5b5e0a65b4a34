// The translator programs: corvane-game (a PS-X EXE: game and overlay
// code) and corvane-bios (a 512 KiB BIOS ROM image) share this entry.
//
//   corvane-game [options] GAME.EXE      corvane-bios [options] BIOS.BIN
//     --seeds FILE        entry points, one hex address a line (# comments)
//     --seed ADDR         one more entry point
//     --out-dir DIR       where the C++ files go (default .)
//     --stem NAME         file stem (default game_module / bios_module)
//     --parts N           spread the functions over N files (default 1)
//     --namespace NAME    C++ namespace of the functions
//     --embed             no extern "C" exports (several modules in one program)
//     --no-strict         undecodable code is left to the runtime instead of an error
//     --patch A:OLD:NEW   replace the instruction word OLD at A by NEW first
//   corvane-game only:
//     --game-toml FILE    a game.toml, read by the runtime's loader: the EXE (when
//                         none is given), the seeds file, out_dir, out_stem, strict,
//                         [[recompiler.patch]] and the function lists
//                         (mod_function_entry_funcs, hot_funcs,
//                         load_charge_batch_funcs) as seeds
//   corvane-game native-module mode (one RAM region into one module's C):
//     --native-module FILE.c  write the module here
//     --ram FILE          the region's bytes; --base ADDR its guest address
//                         (segment bits included: the module's segment)
//     --seeds/--seed      the entries the runtime dispatched to
//     --executed FILE     words the guest executed (seeds-file format): each
//                         run of them that no function holds starts one
//     --ranges-out FILE   each function's code ranges ("F entry", "R start len")
//     --pair-id HEX       export overlay_pair_id answering this value
//     --cache-names       with --game-toml: print game_id= and build_folder=
//                         (the cache folder of the configuration's fingerprint)
//   corvane-bios only:
//     --profile FILE      a BIOS profile (TOML): image, seeds, output, strictness,
//                         descriptor fields and A0/B0/C0 table templates
//     --exc-return ADDR   a function whose returns end a nested exception handler
//     --patch-range LO:HI kernel RAM the BIOS patches itself (replaces the defaults)
//     --no-patch-ranges   the BIOS patches none of its kernel code
//     --name TEXT, --builtin 0|1, --deliver-event-ret ADDR   descriptor fields
//     --bios-module FILE.c  write the BIOS as one native BIOS module's C file
//                         (the toolchain's bios_module_build.py compiles it)
#pragma once
#include <string>
#include <vector>

#include "platform/types.h"
#include "tools/recompiler/code_image.h"

namespace recomp {

int recomp_main(int argc, char** argv, ModuleKind kind);

// Seeds file: one address a line, "0x" optional, text after it (a name)
// and after '#' ignored. False with "file:line: ..." on a bad line.
bool parse_seeds(const std::string& text, const std::string& name, std::vector<u32>* seeds, std::string* error);

}  // namespace recomp
