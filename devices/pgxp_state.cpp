// Precision tracking: the switches, generations, the native-run bracket,
// the memory shadow's allocation and the read access to every shadow.
#include <cstdlib>
#include <cstring>

#include "devices/pgxp_shadow.h"

// Owns the one tracker and decides when its shadows count. A cell or double is current only while
// its stamp equals the tracker's generation, so raising that number drops every shadow at once
// without touching memory. The hooks are active only while tracking is enabled and no native run
// is open. A generation asked for inside such a run waits until the run closes.
PgxpTracker pgxp;
// pgxp_hooks_active lives with the CPU hooks (core/cpu/cpu_hooks.cpp).

namespace {

void update_active(void) { pgxp_hooks_active = (pgxp.enabled && pgxp.suspend == 0) ? 1u : 0u; }

void clear_all_shadows(void) {
    if (pgxp.memory) std::memset(pgxp.memory, 0, sizeof(PgxpCell) * PGXP_MEMORY_CELLS);
    std::memset(pgxp.gpr, 0, sizeof pgxp.gpr);
    std::memset(pgxp.gte_data, 0, sizeof pgxp.gte_data);
    std::memset(pgxp.gte_ctrl, 0, sizeof pgxp.gte_ctrl);
    std::memset(pgxp.scratchpad, 0, sizeof pgxp.scratchpad);
    std::memset(pgxp.gpr_d, 0, sizeof pgxp.gpr_d);
    std::memset(pgxp.data_d, 0, sizeof pgxp.data_d);
    std::memset(pgxp.ctrl_d, 0, sizeof pgxp.ctrl_d);
}

}  // namespace

const PgxpHookTable pgxp_hook_table = {pgxp_on_load, pgxp_on_store, pgxp_on_alu, pgxp_on_muldiv, pgxp_on_cop2_move};

bool pgxp_is_active(void) { return pgxp_hooks_active != 0; }
bool pgxp_is_enabled(void) { return pgxp.enabled; }
u32 pgxp_generation(void) { return pgxp.generation; }

void pgxp_new_generation(void) {
    // Several requests during one run collapse into a single bump; until then existing cells stay
    // current.
    if (pgxp.suspend != 0) {
        pgxp.deferred_bump = true;
        return;
    }
    if (++pgxp.generation == 0) {
        // Cells of the old generation 1, 2, ... would become current again.
        clear_all_shadows();
        // 0 marks a dead cell (see pgxp_invalidate_word), so the count goes from 0xFFFFFFFF to 1.
        pgxp.generation = 1;
    }
}

void pgxp_set_enabled(bool on) {
    if (on && !pgxp.memory) {
        // calloc: the pages stay untouched until a cell is written.
        pgxp.memory = (PgxpCell*)std::calloc(PGXP_MEMORY_CELLS, sizeof(PgxpCell));
        if (!pgxp.memory) return;   // tracking stays off
    }
    if (on == pgxp.enabled) return;
    pgxp.enabled = on;
    // The memory shadow outlives switching off and misses the stores made meanwhile; the new
    // generation keeps its old cells from passing as current.
    pgxp_new_generation();
    update_active();
}

void pgxp_set_cpu_mode(bool on) { pgxp.cpu_mode = on; }
bool pgxp_cpu_mode_enabled(void) { return pgxp.cpu_mode; }

// False means a run is already open. Runs do not nest: an end call from the refused caller would
// close the outer one.
bool pgxp_begin_native_run(void) {
    if (pgxp.native_run) return false;
    pgxp.native_run = true;
    ++pgxp.suspend;
    update_active();
    return true;
}

void pgxp_end_native_run(void) {
    if (!pgxp.native_run) return;
    if (pgxp.suspend > 0) --pgxp.suspend;
    // The count must already be back at 0 here, or pgxp_new_generation would only defer again.
    if (pgxp.suspend == 0 && pgxp.deferred_bump) {
        pgxp.deferred_bump = false;
        pgxp_new_generation();
    }
    update_active();
    pgxp.native_run = false;
}

bool pgxp_in_native_run(void) { return pgxp.native_run; }

void pgxp_end_shadow_run(void) {}

void gte_set_native_wide(bool on) {
    if (on == pgxp.native_wide) return;
    pgxp.native_wide = on;
    pgxp_new_generation();
}

bool gte_native_wide_enabled(void) { return pgxp.native_wide; }

void pgxp_invalidate_word(u32 address) {
    if (!pgxp_hooks_active) return;
    if (PgxpCell* c = pgxp_cell_at(address)) c->generation = 0;
}

const PgxpCell* pgxp_memory_cell(u32 address) { return pgxp_cell_at(address); }
// Indices 32 and 33 are HI and LO. The cell may be of an old generation, so compare its stamp
// before use.
const PgxpCell* pgxp_register_cell(u32 reg) { return reg < PGXP_GPR_CELLS ? &pgxp.gpr[reg] : nullptr; }
const PgxpCell* pgxp_gte_data_cell(u32 reg) { return reg < 32 ? &pgxp.gte_data[reg] : nullptr; }
const PgxpCell* pgxp_gte_control_cell(u32 reg) { return reg < 32 ? &pgxp.gte_ctrl[reg] : nullptr; }
const PgxpDouble* pgxp_register_double(u32 reg) { return reg < PGXP_GPR_CELLS ? &pgxp.gpr_d[reg] : nullptr; }
const PgxpDouble* pgxp_gte_data_double(u32 reg) { return reg < 32 ? &pgxp.data_d[reg] : nullptr; }
const PgxpDouble* pgxp_gte_control_double(u32 reg) { return reg < 32 ? &pgxp.ctrl_d[reg] : nullptr; }
