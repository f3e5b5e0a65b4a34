// The plan commit: the last gate between a resolved plan and the running
// game. It refuses an inactive plan, checks the stock disc bytes under
// each overlay, builds the derived disc, saves the selection and only then
// installs the plan with the sector indexes the disc plan reads. A failed
// commit leaves the installed plan untouched.
#pragma once
#include <string>

#include "mods/plan/mod_plan.h"

struct ModRuntimeState;

// False with the reason in *error_out (when given). Prints one line per
// implicit activation, even for an inactive plan.
bool modrt_commit_plan(CorvaneV4::ModPlan plan, bool save_selection, bool verify_for_netplay, std::string* error_out);

// The SHA-256 (hex) of the stock disc bytes [offset, offset + length) of
// the disc_raw or disc_user stream; false with the reason in *error.
bool modrt_hash_stock_range(const std::string& stock_path, u32 target, u64 offset, u64 length, std::string* hex,
                            std::string* error);

// Rebuilds the four sector indexes of the disc plan from the active plan.
void modrt_rebuild_sector_indexes(ModRuntimeState& s);
