// Which file to mount for the disc path a user chose. A bare .bin that a
// cue sheet beside it describes is swapped for that cue (so CD audio tracks
// exist); a broken cue falls back to its data file; every such decision is
// explained in the warning text, which start-up shows before boot.
#pragma once
#include <string>
#include "platform/types.h"

struct DiscMountPlan {
    std::string requested_path;  // the chosen path made absolute
    std::string mount_path;      // what to open as the disc image
    std::string data_path;       // the file holding the first data track
    u8 is_cue = 0;               // mount path is a cue whose every FILE is usable
    u8 redirected = 0;           // a bare image was replaced by its cue sheet
    u8 fallback = 0;             // a broken cue was replaced by a bare data file
    std::string warning;         // empty, or the message for the user
};

DiscMountPlan cue_resolve_mount_path(const std::string& path);
// The cue parses, all its files are usable, and one of them is `file_path`.
bool cue_references_file(const std::string& cue_path, const std::string& file_path);
