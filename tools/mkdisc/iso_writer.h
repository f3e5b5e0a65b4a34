// Writes a folder as an ISO9660 file system on raw Mode 2 Form 1 sectors
// (2352 bytes, with EDC and ECC), the layout of a PlayStation data track.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "platform/types.h"

struct IsoWriteOptions {
    std::string volume_id = "CORVANE";
    // Files (paths inside the folder, any case) that hold whole Mode 2
    // sectors as 2336-byte bodies: the subheader twice, then the data
    // (2324 bytes in Form 2, 2048 and error codes in Form 1, as submode
    // bit 5 says). Each body becomes one sector with that subheader; the
    // directory gives the file 2048 bytes per sector.
    std::vector<std::string> xa_files;
};

// Writes the track to `out`; answers the number of sectors written, or 0
// with *error set.
u32 iso_write_track(const std::string& folder, const IsoWriteOptions& options, std::FILE* out, std::string* error);
