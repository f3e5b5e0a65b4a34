// Stand-in CHD route until the CHD reader exists: every CHD open is refused
// with a clear reason.
#include "disc_audio/disc_chd.h"

struct DiscChd {
    u32 total_lbas = 0;
};

void DiscChdDeleter::operator()(DiscChd* chd) const { disc_chd_destroy(chd); }

bool disc_chd_open(DiscImage* image, const std::string& path, std::string* error) {
    if (error) *error = "CHD images are not supported yet: " + path;
    return false;
}

void disc_chd_destroy(DiscChd* chd) { delete chd; }

bool disc_chd_read_frame(DiscChd* chd, u32 lba, u8* dst, u32* type) { return false; }

u32 disc_chd_total_lbas(const DiscChd* chd) { return chd ? chd->total_lbas : 0; }
