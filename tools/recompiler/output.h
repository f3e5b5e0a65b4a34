// Writes the module's files all or nothing: every file goes to a temporary
// name beside its target first; only when all are written are they renamed
// into place. On failure no temporary file is left and no target changes.
#pragma once
#include <string>
#include <vector>

#include "tools/recompiler/emit.h"

namespace recomp {

bool write_outputs(const std::string& dir, const std::vector<OutputFile>& files, std::string* error);
// One file at `path` (a bare name lands in the working folder), the same way.
bool write_output(const std::string& path, const std::string& content, std::string* error);

}  // namespace recomp
