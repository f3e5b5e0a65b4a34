// Writes a folder as an ISO9660 file system on raw Mode 2 Form 1 sectors
// (2352 bytes, with EDC and ECC), the layout of a PlayStation data track.
#pragma once
#include <cstdio>
#include <string>

#include "platform/types.h"

struct IsoWriteOptions {
    std::string volume_id = "CORVANE";
};

// Writes the track to `out`; answers the number of sectors written, or 0
// with *error set.
u32 iso_write_track(const std::string& folder, const IsoWriteOptions& options, std::FILE* out, std::string* error);
