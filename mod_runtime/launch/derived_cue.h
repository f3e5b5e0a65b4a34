// Cue sheets around the derived disc: the file a delta was made against
// (the sheet's first FILE line) and the sheet that mounts the derived data
// file in its place beside the stock sheet's other files.
#pragma once
#include <string>

// One FILE line: leading blanks, the keyword in any letter case, blanks,
// then a name in double quotes or up to the next blank. False for any
// other line (also for an unterminated quote or a missing name); on true
// the name is in *name and the rest of the line after it in *rest.
bool derived_cue_file_line(const std::string& line, std::string* name, std::string* rest);

// The stock disc's source file: for a ".cue" (any case) the folder of the
// sheet joined with its first file name, else `stock_path` itself. False
// with "cannot open disc CUE: <path>" or "disc CUE has no source file:
// <path>" in *error.
bool derived_cue_first_file(const std::string& stock_path, std::string* source, std::string* error);

// Writes `sheet_path` (through a temporary file): the stock sheet with its
// first FILE naming `image_path` and every other FILE naming the stock
// file by absolute path. False with the reason in *error.
bool derived_write_cue(const std::string& stock_cue, const std::string& image_path, const std::string& sheet_path,
                       std::string* error);
