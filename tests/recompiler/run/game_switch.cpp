#include "tests/recompiler/run/game_switch.h"

namespace {
const GameModuleTables* s_active = nullptr;
u64 s_dispatches = 0;
}  // namespace

void game_switch_set(const GameModuleTables* tables) {
    s_active = tables;
    s_dispatches = 0;
}

u64 game_switch_dispatches(void) { return s_dispatches; }

extern "C" {
bool cpu_game_code_in_range(u32 pc) { return game_code_in_range(pc); }
bool cpu_game_entry_valid(u32 pc) { return s_active && game_entry_valid(*s_active, pc, false); }
bool cpu_game_entry_valid_native(u32 pc) { return s_active && game_entry_valid(*s_active, pc, true); }
bool cpu_game_is_entry(u32 pc) { return s_active && game_find_entry(*s_active, pc) != nullptr; }
int cpu_game_dispatch(CpuContext* ctx, u32 pc) {
    // Counted before the call: a test may end the run inside it.
    if (!s_active || !game_find_entry(*s_active, pc)) return 0;
    ++s_dispatches;
    return game_dispatch(*s_active, ctx, pc);
}
// The fixtures' modules change under the test: it names the text each run
// compares against itself.
const GameSourceImage* cpu_game_source_image(void) { return nullptr; }
}
