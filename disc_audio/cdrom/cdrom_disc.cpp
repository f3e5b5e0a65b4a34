// The CD-ROM drive's disc access: the mounted image merged with the disc
// plan. Order matters: appended sectors before the image, patches after
// every successful read of either, the virtual track list before the
// image's track table.
#include "disc_audio/cdrom/cdrom_disc.h"

#include <new>
#include <string>

#include "disc_audio/disc/disc_image.h"

namespace {

// Answers sector reads and track questions by asking the installed plan first and the mounted
// image second. Sector reads meet in read_sector, which checks the arguments, picks the source and
// applies patches; audio reads leave that path when the plan has a virtual track list. Track
// questions switch on the same list and otherwise go to the cdrom_image_ functions, which add the
// appended track. The plan pointer is the only state kept here, and images belong to the caller.
constexpr i32 USER_BYTES = 2048;
constexpr i32 RAW_BYTES = 2352;
constexpr i32 KIND_USER = 0, KIND_RAW = 1;

// Without a plan the disc is the image alone.
u32 no_appended_base(void) { return 0; }
u32 unextended(i32 length) { return (u32)length; }
bool no_appended_sector(u32, i32, u8*, u32) { return false; }
void no_patch(i32, i32, u8*, i32) {}
i32 no_virtual_tracks(void) { return 0; }
u32 no_track_start(i32) { return 0; }
i32 no_virtual_sector(u32, u8*, u32, i32*) { return 0; }
// Filling every slot lets the code call through s_plan without testing for null.
const CdromDiscPlan k_no_plan = {no_appended_base,  unextended,     no_appended_sector, no_patch,
                                 no_virtual_tracks, no_track_start, no_virtual_sector};
const CdromDiscPlan* s_plan = &k_no_plan;

bool read_sector(DiscImage* image, i32 lba, u8* out, i32 capacity, i32 kind) {
    const i32 need = kind == KIND_RAW ? RAW_BYTES : USER_BYTES;
    // A negative LBA must be refused before the casts to u32, which would turn it into a huge
    // sector number.
    if (!image || !out || capacity < need || lba < 0) return false;
    bool ok = s_plan->read_appended_sector((u32)lba, kind, out, (u32)capacity);
    if (!ok) {
        ok = kind == KIND_RAW ? disc_image_read_raw_sector(image, (u32)lba, out)
                              : disc_image_read_user_sector(image, (u32)lba, out);
    }
    // The patch is given the sector size, not the capacity, so it learns of 2048 or 2352 bytes
    // even when the buffer is larger.
    if (ok) s_plan->patch_disc_sector(lba, kind, out, need);
    return ok;
}

bool virtual_list(void) { return s_plan->virtual_track_count() != 0; }

// The track after the image's last one holds the appended sectors.
bool appended_track(DiscImage* image, i32 track) {
    // A base of 0 means nothing is appended. With an image of 3 tracks, the appended sectors are
    // track 4.
    return s_plan->appended_base_lba() != 0 && track == (i32)disc_image_track_count(image) + 1;
}

}  // namespace

// The pointer is kept, not a copy, so the plan must outlive its use and have all its functions
// set.
void cdrom_set_disc_plan(const CdromDiscPlan* plan) { s_plan = plan ? plan : &k_no_plan; }

DiscImage* cdrom_open_disc(const char* path) {
    if (!path) return nullptr;
    DiscImage* image = new (std::nothrow) DiscImage;
    if (!image) return nullptr;
    disc_image_init(image);
    if (disc_image_open(image, path)) return image;
    // The image was initialised before the open, so a failed open must still destroy it before the
    // memory is freed.
    disc_image_destroy(image);
    delete image;
    return nullptr;
}

void cdrom_close_disc(DiscImage* image) {
    if (!image) return;
    disc_image_close(image);
    disc_image_destroy(image);
    delete image;
}

bool cdrom_read_user_sector(DiscImage* image, i32 lba, u8* out, i32 capacity) {
    return read_sector(image, lba, out, capacity, KIND_USER);
}

bool cdrom_read_raw_sector(DiscImage* image, i32 lba, u8* out, i32 capacity) {
    return read_sector(image, lba, out, capacity, KIND_RAW);
}

bool cdrom_read_audio_sector(DiscImage* image, i32 lba, u8* out, i32 capacity) {
    if (!image || !out || capacity < RAW_BYTES) return false;
    if (!virtual_list()) return cdrom_read_raw_sector(image, lba, out, capacity);
    if (lba < 0) return false;
    i32 source = 0;
    // On 1 the plan has filled the buffer itself. On 2 it names an image sector, read directly so
    // that neither appended sectors nor patches apply. Any other result fails, and CD audio play
    // then uses silence.
    switch (s_plan->read_virtual_track_sector((u32)lba, out, (u32)capacity, &source)) {
    case 1: return true;
    case 2: return source >= 0 && disc_image_read_raw_sector(image, (u32)source, out);
    default: return false;
    }
}

i32 cdrom_track_count(DiscImage* image) {
    const i32 n = s_plan->virtual_track_count();
    if (n != 0) return n;
    // An empty drive still counts one track.
    if (!image) return 1;
    return (i32)disc_image_track_count(image) + (s_plan->appended_base_lba() != 0 ? 1 : 0);
}

i32 cdrom_track_start_lba(DiscImage* image, i32 track) {
    if (virtual_list()) return (i32)s_plan->virtual_track_start(track);
    return cdrom_image_track_start_lba(image, track);
}

// With a virtual list this equals the track's start, so such tracks have no separate pregap.
i32 cdrom_track_first_lba(DiscImage* image, i32 track) {
    if (virtual_list()) return (i32)s_plan->virtual_track_start(track);
    return cdrom_image_track_first_lba(image, track);
}

bool cdrom_track_is_audio(DiscImage* image, i32 track) {
    const i32 n = s_plan->virtual_track_count();
    if (n != 0) return track >= 2 && track <= n;   // track 1 is the data track
    return cdrom_image_track_is_audio(image, track);
}

i32 cdrom_leadout_lba(DiscImage* image) {
    // The plan's track 0 stands for the lead-out.
    if (virtual_list()) return (i32)s_plan->virtual_track_start(0);
    // CD audio play takes a lead-out of 0 as an unknown end.
    if (!image) return 0;
    return (i32)s_plan->extend_disc_length((i32)disc_image_leadout_lba(image));
}

i32 cdrom_image_track_start_lba(DiscImage* image, i32 track) {
    if (!image || track < 0) return 0;
    if (appended_track(image, track)) return (i32)s_plan->appended_base_lba();
    return (i32)disc_image_track_start_lba(image, (u32)track);
}

i32 cdrom_image_track_first_lba(DiscImage* image, i32 track) {
    if (!image || track < 0) return 0;
    // The appended track has no pregap: its region and its INDEX 01 both begin at the appended
    // base.
    if (appended_track(image, track)) return (i32)s_plan->appended_base_lba();
    return (i32)disc_image_track_pregap(image, (u32)track);
}

bool cdrom_image_track_is_audio(DiscImage* image, i32 track) {
    if (!image || track < 0) return false;
    return disc_image_track_is_audio(image, (u32)track) != 0;
}
