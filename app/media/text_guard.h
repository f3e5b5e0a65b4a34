// The guest text-image guard's report: which executable the run boots,
// the one beside the game configuration, else the boot executable on the
// disc. Translated code is checked against the text the game module itself
// records (core/bus/code_validity.h), never against this file.
#pragma once
#include "platform/types.h"

#include <string>

// Registers the text and prints which source armed it, or the warning that
// nothing did. Nothing here fails the start-up.
void host_arm_text_image_guard(const std::string& exe_path, u32 load_address, const std::string& disc_path);

// The boot executable's file name from SYSTEM.CNF text: after the first
// "cdrom:" (case-insensitive), separators skipped, up to a blank, tab, line
// end, ';' or NUL (at most 65 characters), its last path component. Empty
// when there is none.
std::string host_boot_name_from_system_cnf(const std::string& text);
