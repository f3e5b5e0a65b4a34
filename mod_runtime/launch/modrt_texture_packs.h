// Default folders for HD texture packs: a package that carries the trusted
// HD-texture plug-in and targets this game gets mods/texture-packs/<game>
// (with "replacements" and "dumps") bound to its "pack" resource, unless
// the player has bound one already.
#pragma once
#include <string>

#include "mods/manifest/mod_package_manager.h"

// The folder name for a game id: every byte other than an ASCII letter,
// digit, '-' or '_' becomes '_'; an empty id gives "game".
std::string modrt_texture_pack_folder_name(const std::string& game_id);

// Binds the default folders under `mods_root`. Problems print one
// "corvane: texture pack folder: ..." line each and never fail.
void modrt_bind_default_texture_packs(CorvaneV4::ModPackageManager& manager, const std::string& mods_root,
                                      const std::string& game_id);
