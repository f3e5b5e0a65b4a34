// The texture pack's upload tracking as a blob that travels beside a
// save-state slot, so that a loaded state finds its replacements again.
#pragma once
#include <cstddef>

#include "platform/types.h"

// A new heap blob (the caller frees it with std::free) of the tracking of
// the open pack; false, with null and 0, when there is nothing to save.
bool hd_save_upload_tracking(u8** data_out, size_t* size_out);
// Restores a blob saved with the same pack over the same VRAM; false when
// it does not fit them (nothing changes then).
bool hd_restore_upload_tracking(const u8* blob, size_t size);
