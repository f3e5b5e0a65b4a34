// The CHD route of the disc image: disc_image_open hands every ".chd" path
// to disc_chd_open. CHD frames are 2448 bytes (a 2352-byte sector and 96
// bytes of subcode); track type codes 0..7 are MODE1, MODE1_RAW, MODE2,
// MODE2_FORM1, MODE2_FORM2, MODE2_FORM_MIX, MODE2_RAW and AUDIO.
#pragma once
#include <string>
#include "platform/types.h"

struct DiscChd;    // the open CHD, owned by its DiscImage
struct DiscImage;

struct DiscChdDeleter {
    void operator()(DiscChd* chd) const;  // disc_chd_destroy
};

// Opens `path`: on success moves the DiscChd into image->chd, appends the
// tracks to image->tracks and answers true. On failure leaves the image's
// chd and tracks empty and puts the reason into *error.
bool disc_chd_open(DiscImage* image, const std::string& path, std::string* error);
// Closes the CHD file and releases everything.
void disc_chd_destroy(DiscChd* chd);
// The first 2352 bytes of the frame at `lba` (audio little-endian) and its
// extent's type code. Only the raw types hold a whole sector there.
bool disc_chd_read_frame(DiscChd* chd, u32 lba, u8* dst, u32* type);
// Offset of the 2048 user bytes in a frame of track type `type`.
u32 disc_chd_user_offset(u32 type);
// True for the types stored as whole 2352-byte sectors (MODE1_RAW,
// MODE2_RAW, AUDIO); the cooked types have no raw sector to give.
bool disc_chd_type_is_raw(u32 type);
// The lead-out of a CHD image.
u32 disc_chd_total_lbas(const DiscChd* chd);
// The sectors below the lead-out that have frames in the file (pregaps the
// metadata only declares read as zeros and are not counted).
u32 disc_chd_data_lbas(const DiscChd* chd);
