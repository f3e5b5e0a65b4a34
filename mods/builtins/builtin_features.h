// The six built-in features: trusted plug-ins registered before main that,
// when the mod runtime activates a plan holding them, read the options and
// resources the user chose and hand them (or fixed fallbacks) to the module
// that implements the enhancement.
//
//   psx.fast-loading  options of psx.enhancement.fast-loading/fast-loading
//   psx.cd-speed      options of psx.enhancement.cd-speed/cd-speed
//   psx.pgxp          options of psx.enhancement.pgxp/pgxp
//   psx.bezel         resource "artwork" of the instance being activated
//   psx.8mb-ram       nothing
//   psx.hd-textures   options and resource "pack" of the instance
//
// Each answers the result of the last call it makes (ignored by the
// runtime). Emulation thread, inside the runtime's activation.
#pragma once

int mod_builtin_fast_loading_activate();
int mod_builtin_cd_speed_activate();
int mod_builtin_pgxp_activate();
int mod_builtin_bezel_activate();
int mod_builtin_8mb_ram_activate();
int mod_builtin_hd_textures_activate();

// The internal-resolution line count a feature asked the video code for;
// no feature here asks, so it answers 0 (the configured resolution holds).
int mod_get_internal_resolution_lines();
void mod_clear_internal_resolution_lines();
