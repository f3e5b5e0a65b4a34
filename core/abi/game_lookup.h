// Game index lookups as the translated game module carries them. A game
// module includes this header after its tables and defines the exported
// lookups on top of these (see generated/game_module.cpp): one word-indexed
// u16 slot per guest word of the game window (0 = none, else entry + 1),
// the entries, and the code ranges each entry was translated from.
#pragma once
#include "core/bus/code_validity.h"
#include "core/abi/cpu_context.h"
#include "core/exc/exc.h"

// The executable text a module was translated from: its translated code
// may run only where guest RAM still holds these bytes.
struct GameSourceImage {
    u32 start;   // physical address of bytes[0]
    u32 length;
    const unsigned char* bytes;
};

struct GameModuleTables {
    const u16* index;             // GAME_INDEX_WORDS slots
    const GameEntry* entries;
    const CodeRange* ranges;
    GameSourceImage source;
};

// The 2 KiB page of the physical address lies in 0x10000..0x6B7FF.
static inline bool game_code_in_range(u32 pc) { return (pc & 0x1FFFF800u) - 0x10000u < 0x5B800u; }

// The entry for exactly this guest PC (an alias of it is no entry).
static inline const GameEntry* game_find_entry(const GameModuleTables& t, u32 pc) {
    if (pc & 3) return nullptr;
    const u32 b = (pc & 0x1FFFFFFFu) - (GAME_CODE_START & 0x1FFFFFFFu);
    if (b > GAME_CODE_LAST - GAME_CODE_START) return nullptr;
    const u32 i = t.index[b / 4];
    if (i == 0) return nullptr;
    const GameEntry* e = &t.entries[i - 1];
    return e->pc == pc ? e : nullptr;
}

// An entry whose code still equals what it was translated from.
static inline bool game_entry_valid(const GameModuleTables& t, u32 pc, bool native_copy) {
    const GameEntry* e = game_find_entry(t, pc);
    if (!e || e->range_count == 0) return false;
    const CodeRange* r = &t.ranges[e->first_range];
    return native_copy ? mem_code_ranges_unchanged_native(r, e->range_count)
                       : mem_code_ranges_unchanged(r, e->range_count);
}

static inline int game_dispatch(const GameModuleTables& t, CpuContext* ctx, u32 pc) {
    const GameEntry* e = game_find_entry(t, pc);
    if (!e) return 0;
    exc_safe_point_if_moved(ctx, pc);
    ctx->pc = e->resume_pc;
    e->fn(ctx);
    return 1;
}

// The lookups every game module exports.
extern "C" {
bool cpu_game_code_in_range(u32 pc);
bool cpu_game_entry_valid(u32 pc);
bool cpu_game_entry_valid_native(u32 pc);   // the native tier's copy
bool cpu_game_is_entry(u32 pc);
int cpu_game_dispatch(CpuContext* ctx, u32 pc);
const GameSourceImage* cpu_game_source_image(void);   // null: the module records none
}

// The runtime reaches them through the table registered while the program
// starts (by the registration object the build makes, generated/rules.cmake:
// the module sits above everything it calls). Until then the window is
// known but holds no entry.
struct GameModuleExports {
    bool (*code_in_range)(u32 pc);
    bool (*entry_valid)(u32 pc);
    bool (*entry_valid_native)(u32 pc);
    bool (*is_entry)(u32 pc);
    int (*dispatch)(CpuContext* ctx, u32 pc);
    const GameSourceImage* (*source_image)(void);
};
extern "C" {
extern GameModuleExports cpu_game_module;
void cpu_register_game_module(const GameModuleExports* exports);   // null: none
}
