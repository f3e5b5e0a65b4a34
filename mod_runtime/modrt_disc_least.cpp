// Least form of the disc plan until the mod runtime exists: the plan is
// always off, so every query gives the answer of a disc without mods.
#include "mod_runtime/modrt_disc.h"

#include "disc_audio/cdrom/cdrom_disc.h"

u32 modrt_get_appended_base_lba() { return 0; }
u32 modrt_extend_disc_length(i32 length) { return (u32)length; }
bool modrt_read_appended_sector(u32, i32, u8*, u32) { return false; }
void modrt_patch_disc_sector(i32, i32, u8*, i32) {}
i32 modrt_get_virtual_track_count() { return 0; }
u32 modrt_get_virtual_track_start(i32) { return 0; }
i32 modrt_read_virtual_track_sector(u32, u8*, u32, i32*) { return 0; }

void modrt_install_disc_plan() {
    static const CdromDiscPlan plan = {
        modrt_get_appended_base_lba,    modrt_extend_disc_length,      modrt_read_appended_sector,
        modrt_patch_disc_sector,        modrt_get_virtual_track_count, modrt_get_virtual_track_start,
        modrt_read_virtual_track_sector,
    };
    cdrom_set_disc_plan(&plan);
}
