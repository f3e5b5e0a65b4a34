#include "core/cpu/icache.h"

#include <cstring>

#include "core/abi/cpu_context.h"
#include "core/time/charge.h"
#include "platform/switches.h"

u32 icache_tags[1024];
i32 icache_enabled = -1;

namespace {
constexpr u32 INVALID_FILL = 1;
enum ReplayState : u32 { REPLAY_IDLE = 0, REPLAY_SNAPSHOT = 1, REPLAY_ENTERED = 2 };

u32 s_saved[1024];
u32 s_aside[1024];
u32 s_replay_state = REPLAY_IDLE;

// Replays of the lockstep recorder leave the cache alone unless the
// native tier swapped its snapshot in.
bool replay_blocks(void) { return lockstep_replay_active && s_replay_state != REPLAY_ENTERED; }

bool model_on(void) {
    if (icache_enabled < 0) icache_enabled = runtime_switches.icache ? 1 : 0;
    return icache_enabled != 0;
}

void charge(u32 cost) {
    if (clock_ratio != 0x10000u) cpu_tu_scaled_add_cycles(cost);
    else cpu_tu_add_and_flush_cycles(cost);
}
}  // namespace

void cpu_ifetch(CpuContext* ctx, u32 pc) {
    if (replay_blocks() || !model_on()) return;
    const u32 index = (pc >> 2) & 0x3FFu;
    if (icache_tags[index] == pc) return;
    ctx->countdown[ctx->consume_index] = 0;
    ctx->consume_index = 0;
    u32 cost = 4;
    if (pc <= 0x9FFFFFFFu) {
        // The whole line is refilled from the fetched word on; the words
        // before it stay invalid (their tags carry bit 1).
        const u32 line = pc & ~0xFu, first = index & ~3u, word = (pc >> 2) & 3u;
        for (u32 k = 0; k < 4; ++k) icache_tags[first + k] = k < word ? line + 4 * k + 2 : line + 4 * k;
        cost = 7 - word;
    }
    charge(cost);
}

// Native modules call this at every block and line start without the
// inline test translated code makes first: it comes first here too.
void cpu_ifetch_entry(CpuContext* ctx, u32 pc) {
    if (cpu_ifetch_may_act(pc)) cpu_ifetch(ctx, pc);
}

void cpu_icache_reset(void) {
    icache_enabled = runtime_switches.icache ? 1 : 0;
    for (u32& t : icache_tags) t = INVALID_FILL;
}

void cpu_icache_isolated_store(u32 cache_control, u32 address, u32 value) {
    if (replay_blocks() || !model_on()) return;
    if ((cache_control & 7u) == 0 || (cache_control & (1u << 11)) == 0) return;
    const u32 v = (cache_control & 4u) ? value << (8 * (address & 3u)) : 0;
    const u32 line = address & ~0xFu, first = (address & 0xFF0u) / 4;
    for (u32 k = 0; k < 4; ++k) icache_tags[first + k] = (v >> k) & 1u ? line + 4 * k : line + 4 * k + 2;
}

bool cpu_icache_snapshot(void) {
    if (s_replay_state != REPLAY_IDLE) return false;
    std::memcpy(s_saved, icache_tags, sizeof s_saved);
    s_replay_state = REPLAY_SNAPSHOT;
    return true;
}

bool cpu_icache_enter_replay(void) {
    if (s_replay_state != REPLAY_SNAPSHOT) return false;
    std::memcpy(s_aside, icache_tags, sizeof s_aside);
    std::memcpy(icache_tags, s_saved, sizeof s_saved);
    s_replay_state = REPLAY_ENTERED;
    return true;
}

void cpu_icache_leave_replay(void) {
    if (s_replay_state != REPLAY_ENTERED) return;
    std::memcpy(icache_tags, s_aside, sizeof s_aside);
    s_replay_state = REPLAY_IDLE;
}

void cpu_icache_discard_replay(void) {
    if (s_replay_state == REPLAY_ENTERED) std::memcpy(icache_tags, s_aside, sizeof s_aside);
    s_replay_state = REPLAY_IDLE;
}
