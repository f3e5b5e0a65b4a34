// The session's side of the save-state blob: the active session's
// Hashes.ini pack over the VRAM the pack code reads. Anything that does not
// fit keeps the tracking the restage after the load rebuilt.
#include "hd_textures/tracking/hd_tracking_blob.h"

#include "hd_textures/session/session_internal.h"

bool hd_save_upload_tracking(u8** data_out, size_t* size_out) {
    const TexturePackSession* s = hd_active_session();
    return hashes_save_blob(s ? s->hashes_pack : nullptr, hd_vram(), data_out, size_out) == 1;
}

bool hd_restore_upload_tracking(const u8* blob, size_t size) {
    const TexturePackSession* s = hd_active_session();
    return hashes_restore_blob(s ? s->hashes_pack : nullptr, hd_vram(), blob, size) == 1;
}
