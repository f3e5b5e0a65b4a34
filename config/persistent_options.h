// Persistent game options: the values of the options named in
// game_options.toml, kept in a small text file across runs. Start-up fills
// the table and reads the file; the process-exit handler reads the current
// values from guest memory and rewrites the file whole (temporary name,
// then rename). One static table, no lock: the loader runs before the
// guest starts, the exit handler when the process ends.
//
// File: "# Persistent game options (issue #5). Written by the runtime on
// exit.", "format_version=1", then "<name>=<unsigned decimal>" per field.
#pragma once
#include <string>

#include "platform/types.h"

constexpr i32 PERSISTENT_OPTIONS_MAX = 32;

// Fills the table with the first 32 fields (sizes other than 2 count as 1;
// names are cut to 31 bytes, a null name is "f"; null `mins`/`maxs` mean
// INT32_MIN/INT32_MAX) and takes the file's in-range values. A missing file
// is not reported.
void config_load_persistent_options(const char* path, const u32* addrs, const i32* sizes, const char* const* names,
                                    const i32* mins, const i32* maxs, i32 count);
// The exit handler: writes the file from guest memory (nothing when every
// value is 0 and nothing was loaded, or when the file is of a newer format).
void config_save_persistent_options(void);
// The value loaded for the field at `address` (compared in the low 29
// bits), else `value`.
u32 config_persistent_option_value(u32 address, u32 value);

// The file name for a [game] id: "<id>.options", or "game.options" for an
// empty id. False for an id that is not a plain file name: one holding
// "/", "\", ".." or a control character.
bool config_persistent_options_file_name(const std::string& id, std::string* name);
