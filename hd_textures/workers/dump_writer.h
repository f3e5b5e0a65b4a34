// Writing one texture dump: a PNG under "<path>.partial-<serial>" (created
// exclusively), published by a rename that never replaces a file. A final
// name that already exists is skipped without error. One PNG is written at
// a time across all packs.
#pragma once
#include "hd_textures/workers/pack_images.h"

#include <string>

// True when the dump was written or skipped; false with the failure text.
// Never throws; no temporary file is left behind either way.
bool write_texture_dump(const DumpJob& job, std::string* error);
