// The mod runtime's one record of the current launch: the package manager
// rooted at the mods folder, the committed plan and the sector indexes the
// disc plan reads, the game identity and the stock and derived disc paths.
// Every runtime operation reaches it through modrt_state(), which creates
// it on first use; it lives until process exit. Only the main (later the
// emulation) thread uses it, so apart from its creation nothing is locked.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "mods/manifest/mod_package_manager.h"
#include "mods/plan/mod_plan.h"
#include "platform/types.h"

struct CpuContext;

enum class RamPlanStatus : u8 { pending, applied, rejected };

// LBA -> positions in the active plan's writes or overlays, in plan order.
using ModSectorIndex = std::map<u32, std::vector<u64>>;

struct ModRuntimeState {
    CorvaneV4::ModPackageManager manager;
    CorvaneV4::ModPlan active_plan;  // the committed plan; inactive until a commit succeeds
    CorvaneV4::ModPlan last_plan;    // the plan last handed to the commit, whatever came of it
    ModSectorIndex raw_write_index;     // disc_raw writes by LBA (address / 2352)
    ModSectorIndex user_write_index;    // disc_user writes by LBA (address / 2048)
    ModSectorIndex raw_overlay_index;   // disc_raw overlays under every 2352-byte sector they touch
    ModSectorIndex user_overlay_index;  // disc_user overlays under every 2048-byte sector they touch
    std::string game_id;
    std::string error_text;   // why the last failing launch step failed
    std::string exe_sha256;   // of the main executable; empty when it could not be read
    std::string disc_sha256;  // of stock_disc_path; empty when it could not be read
    std::string stock_disc_path;
    std::string derived_disc_path;  // what to mount instead of the stock disc; empty for none
    u32 entry_address = 0;          // & 0x1FFFFFFF
    bool mods_available = false;
    RamPlanStatus ram_plan_status = RamPlanStatus::pending;
    bool disc_plan_enabled = false;
    bool disc_guard_failed = false;
    bool own_view_only = false;
    bool content_negotiation = false;  // the configuration's netplay-mods switch
    const CorvaneV4::ActivePlugin* current_plugin = nullptr;
    CpuContext* current_context = nullptr;
    bool handled = false;
};

// The record, created on first use (safe against concurrent first use).
ModRuntimeState& modrt_state();

// Empties the exec-hook tables (no plug-in of this system registers one,
// so they stay empty).
void modrt_clear_hook_tables();

// Drops every trace of a committed plan: empty hook tables, empty plans
// and sector indexes, no error text or derived disc, the RAM plan pending
// again, the disc guard and own-view flags clear.
void modrt_drop_plan(ModRuntimeState& s);

// The failure text of `s` copied to `error_out` (when given); false.
bool modrt_fail(ModRuntimeState& s, std::string text, std::string* error_out);
