// The CHD route of the disc image: the track list from the CHD's track
// metadata, and sectors from its frames through a one-hunk cache that the
// image's read-ahead fills.
#include "disc_audio/chd/chd_read_ahead.h"
#include "disc_audio/chd/chd_reader.h"
#include "disc_audio/disc/disc_chd.h"
#include "disc_audio/disc/disc_image.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {
constexpr u32 FRAME_BYTES = 2448;   // a 2352-byte sector and 96 bytes of subcode
constexpr u32 SECTOR_BYTES = 2352;
constexpr u32 TYPE_AUDIO = 7;
// Hunks decoded ahead of a run of reads in order: 16 of the usual 8-frame
// hunks (room for the workers to go on while the reading thread waits for
// a core), fewer of larger ones, so that the buffers stay within 1 MiB.
constexpr u32 READ_AHEAD_HUNKS = 16;
constexpr u32 READ_AHEAD_BYTES = 1u << 20;

const char* const k_track_types[8] = {"MODE1", "MODE1_RAW", "MODE2", "MODE2_FORM1",
                                      "MODE2_FORM2", "MODE2_FORM_MIX", "MODE2_RAW", "AUDIO"};
// Where a track type keeps its user data inside the stored frame. The
// cooked types store only part of the sector, from its first byte on:
// 2048 user bytes (MODE1, MODE2_FORM1), 2324 (MODE2_FORM2), or the 2336
// bytes after the header (MODE2, MODE2_FORM_MIX).
const u32 k_user_offset[8] = {0, 16, 8, 0, 0, 8, 24, 24};

struct DiscChdExtent {
    u32 first_lba;
    u32 count;
    u64 first_frame;
    u32 type;
    u8 readable;  // 0: a gap of zeros with no frames in the file
};

int track_type_code(const char* text) {
    for (int i = 0; i < 8; ++i)
        if (std::strcmp(text, k_track_types[i]) == 0) return i;
    return -1;
}
}  // namespace

struct DiscChd {
    ChdFile* file = nullptr;
    ChdReadAhead* ahead = nullptr;   // stopped and joined before the file closes
    u32 hunk_bytes = 0;
    u32 frames_per_hunk = 0;
    s64 cached_hunk = -1;
    u32 total_lbas = 0;
    std::vector<u8> hunk;
    std::vector<DiscChdExtent> extents;
    ~DiscChd() {
        chd_read_ahead_destroy(ahead);
        chd_close(file);
    }
};

void DiscChdDeleter::operator()(DiscChd* chd) const { disc_chd_destroy(chd); }

void disc_chd_destroy(DiscChd* chd) { delete chd; }

namespace {
struct TrackInfo {
    int number = 0, frames = 0, pregap = 0;
    char type[64] = {}, pgtype[64] = {};
};

enum class Meta { Track, End, Bad };

// Entry `index` of the track list: "CHT2" (with pregap) or the older "CHTR".
Meta read_track_info(ChdFile* file, u32 index, TrackInfo* t) {
    char text[256] = {};
    char subtype[64], pgsub[64];
    int postgap = 0;
    if (chd_get_metadata(file, chd_tag("CHT2"), index, text, 255, nullptr) == CHD_OK) {
        int n = std::sscanf(text, "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d PREGAP:%d PGTYPE:%63s PGSUB:%63s POSTGAP:%d",
                            &t->number, t->type, subtype, &t->frames, &t->pregap, t->pgtype, pgsub, &postgap);
        return n == 8 ? Meta::Track : Meta::Bad;
    }
    ChdError err = chd_get_metadata(file, chd_tag("CHTR"), index, text, 255, nullptr);
    if (err == CHD_ERR_METADATA_NOT_FOUND) return Meta::End;
    if (err != CHD_OK) return Meta::Bad;
    int n = std::sscanf(text, "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d", &t->number, t->type, subtype, &t->frames);
    t->pregap = 0;
    return n == 4 ? Meta::Track : Meta::Bad;
}

// Lays the tracks out: each track's frames follow the previous track's,
// rounded up to a multiple of 4 frames; a pregap not stored in the file
// becomes a gap of zeros ahead of the track.
bool build_tracks(DiscChd* chd, std::vector<DiscTrack>* tracks, std::string* error) {
    u64 lba = 0, frame = 0;
    u32 index = 0;
    for (;;) {
        TrackInfo t;
        Meta m = read_track_info(chd->file, index, &t);
        if (m == Meta::End) break;
        int type = track_type_code(t.type);
        if (m == Meta::Bad || t.number != int(index) + 1 || t.frames <= 0 || t.pregap < 0 || type < 0) {
            *error = "bad track metadata (entry " + std::to_string(index + 1) + ")";
            return false;
        }
        u64 data_start = lba, index1 = lba;
        if (t.pregap > 0) {
            if (t.pgtype[0] == 'V' || t.pgtype[0] == 'v') {
                index1 = lba + u64(t.pregap < t.frames ? t.pregap : t.frames);
            } else {
                chd->extents.push_back({u32(lba), u32(t.pregap), 0, u32(type), 0});
                data_start = index1 = lba + u64(t.pregap);
            }
        }
        // Sizes come from the file: keep every LBA within 32 bits.
        if (data_start + u64(t.frames) > 0xFFFFFFFFull) {
            *error = "track metadata gives an impossible size";
            return false;
        }
        chd->extents.push_back({u32(data_start), u32(t.frames), frame, u32(type), 1});
        tracks->push_back({u32(t.number), u8(type == int(TYPE_AUDIO)), u32(index1), u32(lba)});
        lba = data_start + u64(t.frames);
        frame = (frame + u64(t.frames) + 3) / 4 * 4;
        index = u32(t.number);
        if (t.number == 99) break;
    }
    if (tracks->empty()) {
        *error = "no tracks in the CHD metadata";
        return false;
    }
    chd->total_lbas = u32(lba);
    return true;
}

const DiscChdExtent* find_extent(const DiscChd* chd, u32 lba) {
    for (const DiscChdExtent& e : chd->extents)
        if (lba >= e.first_lba && lba - e.first_lba < e.count) return &e;
    return nullptr;
}
}  // namespace

bool disc_chd_open(DiscImage* image, const std::string& path, std::string* error) {
    std::string why;
    DiscChd* raw = new DiscChd;
    std::unique_ptr<DiscChd, DiscChdDeleter> chd(raw);
    if (chd_open(path.c_str(), &chd->file, &why) != CHD_OK) {
        if (error) *error = path + ": " + why;
        return false;
    }
    u32 hunk_bytes = chd_get_header(chd->file)->hunk_bytes;
    if (hunk_bytes == 0 || hunk_bytes % FRAME_BYTES != 0) {
        if (error) *error = path + ": not a CD image (hunks are not whole CD frames)";
        return false;
    }
    chd->hunk_bytes = hunk_bytes;
    chd->frames_per_hunk = hunk_bytes / FRAME_BYTES;
    chd->hunk.assign(hunk_bytes, 0);
    const u32 depth = READ_AHEAD_BYTES / hunk_bytes;
    chd->ahead = chd_read_ahead_create(chd->file, depth < 1 ? 1 : depth > READ_AHEAD_HUNKS ? READ_AHEAD_HUNKS : depth);
    if (!chd->ahead) {
        if (error) *error = path + ": out of memory";
        return false;
    }
    std::vector<DiscTrack> tracks;
    if (!build_tracks(chd.get(), &tracks, &why)) {
        if (error) *error = path + ": " + why;
        return false;
    }
    image->tracks = std::move(tracks);
    image->chd = std::move(chd);
    return true;
}

bool disc_chd_read_frame(DiscChd* chd, u32 lba, u8* dst, u32* type) {
    if (!chd || !dst) return false;
    const DiscChdExtent* e = find_extent(chd, lba);
    if (!e) return false;
    if (type) *type = e->type;
    if (!e->readable) {
        std::memset(dst, 0, SECTOR_BYTES);
        return true;
    }
    u64 f = e->first_frame + (lba - e->first_lba);
    u64 hunk = f / chd->frames_per_hunk;
    if (hunk > 0xFFFFFFFFull) return false;
    size_t offset = size_t(f % chd->frames_per_hunk) * FRAME_BYTES;
    if (s64(hunk) != chd->cached_hunk) {
        if (chd_read_ahead_take(chd->ahead, u32(hunk), &chd->hunk) != CHD_OK) {
            chd->cached_hunk = -1;  // the next read tries again
            return false;
        }
        chd->cached_hunk = s64(hunk);
    }
    const u8* src = chd->hunk.data() + offset;
    if (e->type == TYPE_AUDIO) {
        for (u32 i = 0; i < SECTOR_BYTES; i += 2) {  // stored big-endian
            dst[i] = src[i + 1];
            dst[i + 1] = src[i];
        }
    } else {
        std::memcpy(dst, src, SECTOR_BYTES);
    }
    return true;
}

u32 disc_chd_user_offset(u32 type) { return type < 8 ? k_user_offset[type] : 24; }

bool disc_chd_type_is_raw(u32 type) { return type == 1 || type == 6 || type == TYPE_AUDIO; }

u32 disc_chd_total_lbas(const DiscChd* chd) { return chd ? chd->total_lbas : 0; }

u32 disc_chd_data_lbas(const DiscChd* chd) {
    if (!chd) return 0;
    u64 n = 0;
    for (const DiscChdExtent& e : chd->extents)
        if (e.readable) n += e.count;
    return n > chd->total_lbas ? chd->total_lbas : u32(n);
}
