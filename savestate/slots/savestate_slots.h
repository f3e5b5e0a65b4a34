// Save-state slots: twelve per game, per disc and per BIOS, in the BIOS's
// folder of the writable-state directory ("openbios" or "scph1001"):
//   state_%08X%s_slot%02d.pst    the state (entry PC, disc token, slot)
//   ...  .thumb                  128 x 96 thumbnail for the menu
//   ...  .hdres                  the texture pack's upload tracking
// Thumbnail, little-endian: u32 magic 0x48545350 | u32 width 128 |
// u32 height 96 | 12,288 u32 pixels 0xAARRGGBB, rows from the top.
// Until start-up configures the slots every operation answers no.
// Emulation thread only.
#pragma once
#include <cstddef>
#include <string>

#include "platform/types.h"

constexpr i32 SAVESTATE_SLOTS = 12;   // slots 0..11
constexpr i32 THUMB_WIDTH = 128, THUMB_HEIGHT = 96;
constexpr u32 THUMB_MAGIC = 0x48545350u;

// Disc 0 or below clears the token; otherwise it becomes "_disc<disc>".
// Only names made later change.
void savestate_set_disc_token(i32 disc);
// Configures the slots (BIOS id and entry go into every state's header)
// and moves slot files older than the per-BIOS folders into them, once:
// the marker ".pst_bios_isolated" in the base folder records the move.
void savestate_isolate_by_bios(const char* base, u32 bios_id, u32 entry, const char* bios_folder, u32 builtin_sum);
// Creates every folder along `path` (an existing one is no error).
void savestate_make_dirs(const char* path);

bool savestate_is_configured(void);
u32 savestate_bios_id(void);
u32 savestate_entry(void);
const std::string& savestate_state_folder(void);   // empty: the working folder
i32 savestate_disc_token(void);                     // the disc number, 0 for none

// The slot's file with extension "pst", "thumb" or "hdres"; false for a
// slot outside 0..11 or before configuration.
bool savestate_slot_path(i32 slot, const char* extension, char* out, size_t size);
// The slot file exists and is not empty.
bool savestate_slot_exists(i32 slot);
// As above, with its modification time (seconds since 1970) when wanted.
bool savestate_slot_mtime(i32 slot, s64* mtime);

// The displayed picture scaled to 128 x 96, written beside the slot.
bool savestate_write_thumbnail(i32 slot);
// Reads the slot's thumbnail into `pixels` (only 128 x 96 is accepted).
bool savestate_read_thumbnail(i32 slot, u32* pixels, i32 width, i32 height);
// Writes the texture pack's tracking beside the slot, or removes an old
// file when the pack has none to save.
void savestate_write_hd_residency(i32 slot);
// Hands the slot's tracking file back to the texture pack.
void savestate_restore_hd_residency(i32 slot);
