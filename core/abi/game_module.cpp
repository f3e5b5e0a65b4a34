/*
 * Holds the game module's lookups in one global table whose pointers stay callable with no module
 * registered.
 */
#include "core/abi/game_lookup.h"

namespace {
bool window_only(u32 pc) { return game_code_in_range(pc); }
bool no_entry(u32) { return false; }
int no_dispatch(CpuContext*, u32) { return 0; }
const GameSourceImage* no_source(void) { return nullptr; }
constexpr GameModuleExports k_no_module = {window_only, no_entry, no_entry, no_entry, no_dispatch, no_source};
}  // namespace

// Constant-initialised, so a registration from another unit's static constructor is not
// overwritten.
GameModuleExports cpu_game_module = k_no_module;

// Copies the table, so the caller's need not outlive the call.
void cpu_register_game_module(const GameModuleExports* exports) { cpu_game_module = exports ? *exports : k_no_module; }
