// Save-state slots as start-up prepares them: the per-disc slot token, the
// per-BIOS state folder, the inert rewind settings and a load request for
// the first guest safe point (PSX_LOAD_SLOT).
#pragma once
#include "platform/types.h"

#include <string>

constexpr i32 SAVESTATE_SLOTS = 12;   // slots 0..11

void savestate_set_disc_token(i32 disc);   // 0 clears
// Selects the state folder of this BIOS under the writable-state directory;
// save states count as configured from then on.
void savestate_isolate_by_bios(const char* state_dir, u32 bios_sum, u32 entry_pc, const char* bios_name,
                               u32 check_word);
// Records a load of the slot for the next guest safe point: nonzero when
// recorded; 0 when save states are not configured, blocked by the game
// mode, or the slot is outside 0..11.
i32 savestate_request_load_local(i32 slot);
// Records a save of the slot for the next guest safe point: nonzero when
// recorded, 0 when refused for the same reasons as a load.
i32 savestate_request_save_local(i32 slot);
// True when save states are configured, the slot is 0..11 and its slot
// file holds a state.
bool savestate_slot_exists(i32 slot);
i32 savestate_pending_load_slot(void);     // -1 when none is recorded
const std::string& savestate_state_folder(void);
i32 savestate_disc_token(void);

// Rewind: accepted and inert.
void rewind_set_enabled(bool on);
void rewind_set_depth(i32 depth);
void rewind_set_interval(i32 interval);
void rewind_init(void);
void rewind_shutdown(void);
