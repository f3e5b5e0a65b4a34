// Least form until the Hashes.ini pack keeps upload tracking: there is
// never a blob to save, and no blob fits.
#include "hd_textures/tracking/hd_tracking_blob.h"

bool hd_save_upload_tracking(u8** data_out, size_t* size_out) {
    if (data_out) *data_out = nullptr;
    if (size_out) *size_out = 0;
    return false;
}

bool hd_restore_upload_tracking(const u8*, size_t) { return false; }
