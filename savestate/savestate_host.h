// What the save-state service needs from the application above it: the
// notices of a refused request and of a save or load result, and the
// host's own work after a slot load (present, pacing, audio, VRAM
// restaging, the post-load probe), and its own work after a rollback
// self-check reloads its snapshot. The application installs the table at
// start-up; until then (and for null entries) nothing is shown and nothing
// follows a load. Emulation thread only.
#pragma once
#include "platform/types.h"

struct SaveStateHostOps {
    i32 (*notice_result)(bool is_load, i32 slot, bool ok);
    void (*notice_refused)(bool is_load, i32 slot, const char* text);
    void (*after_load)(void);
    void (*after_selfcheck_restore)(void);
};

// Copies `ops` (null entries keep the defaults); null restores them.
void savestate_install_host(const SaveStateHostOps* ops);
const SaveStateHostOps& savestate_host(void);
