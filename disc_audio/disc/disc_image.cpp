/*
 * Mounts a disc image from a CHD, a cue sheet or a bare sector file and serves sectors by LBA.
 * Opening a cue or bare file first opens the data files, then lays them out with any gaps as
 * segments that follow one another from LBA 0, and then builds the track lookup. A read finds the
 * segment for its LBA, turns it into a file offset and goes through a stream shared by entries of
 * the same path. CHD images pass their reads to the disc_chd functions instead. A failed open
 * leaves the image closed with error set.
 */
#include "disc_audio/disc/disc_image.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "disc_audio/disc/cue_sheet.h"
#include "disc_audio/disc/disc_paths.h"

namespace fs = std::filesystem;

namespace {

constexpr u32 kRawSize = 2352;
constexpr u32 kUserSize = 2048;
constexpr u32 kRawUserOffset = 24;  // Mode 2 Form 1 user data in a raw sector
// LBAs stay below 2^31 so that signed users of an LBA never overflow.
constexpr u64 kMaxLba = 0x7FFFFFFF;
constexpr size_t kStreamBuffer = 64 * 1024;

const u8 kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// Closing drops whatever was opened so far but leaves error alone; the reason is set afterwards,
// and false is returned so callers can pass it straight on.
bool fail(DiscImage* image, const std::string& why) {
    disc_image_close(image);
    image->error = why;
    return false;
}

// The common sector size the cue tracks of file `index` declare: 0 none,
// -1 when two differ.
int declared_sector_size(const CueSheet& sheet, size_t index) {
    int size = 0;
    for (const CueTrack& t : sheet.tracks) {
        // A file is read with a single sector size, so a 2048 data track and an AUDIO track (2352)
        // in one file give -1. Unknown sizes have no say.
        if (t.file_index != index || t.sector_size == 0) continue;
        if (size == 0)
            size = (int)t.sector_size;
        else if (size != (int)t.sector_size)
            return -1;
    }
    return size;
}

// The stream of an earlier FILE line naming the same file, if any.
std::shared_ptr<DiscStream> find_open_stream(const DiscImage* image, const std::string& path) {
    for (const DiscFile& f : image->files)
        if (f.path == path) return f.stream;
    return nullptr;
}

bool open_data_file(DiscImage* image, const std::string& path, int declared) {
    std::shared_ptr<DiscStream> shared = find_open_stream(image, path);
    if (!shared) {
        std::error_code ec;
        if (fs::is_directory(path, ec)) return fail(image, "not a file: " + path);
        shared = std::make_shared<DiscStream>();
        // A large stream buffer lets sequential sector reads share one system read.
        shared->buffer = std::make_unique<char[]>(kStreamBuffer);
        // The buffer is handed over before open because libstdc++ ignores it once the file is
        // open.
        shared->stream.rdbuf()->pubsetbuf(shared->buffer.get(), kStreamBuffer);
        shared->stream.open(path, std::ios::binary);
        if (!shared->stream.is_open()) return fail(image, "cannot open data file " + path);
    }
    std::ifstream& stream = shared->stream;
    stream.clear();
    shared->position = ~0ull;  // the layout check below moves the stream
    stream.seekg(0, std::ios::end);
    std::streamoff end = stream.tellg();
    // A failed tellg answers -1, so this catches it together with empty files.
    if (end < 1) return fail(image, "empty data file " + path);
    u64 size = (u64)end;
    bool raw = false;
    if (!disc_file_detect_layout(stream, size, declared, &raw))
        return fail(image, "unusable sector size for " + path + " (only 2048 and 2352 bytes are supported)");
    stream.clear();
    DiscFile file;
    file.path = path;
    file.stream = std::move(shared);
    // Division drops a trailing partial sector: 23620 bytes at 2352 each count as 10.
    u64 count = size / (raw ? kRawSize : kUserSize);
    if (count > kMaxLba) return fail(image, "data file too large: " + path);
    file.sector_count = (u32)count;
    file.raw = raw ? 1 : 0;
    image->files.push_back(std::move(file));
    return true;
}

// Appends segments at a running LBA. Empty ones are skipped, so first_lba strictly rises, which
// the binary search in disc_image_find_segment needs. A file of -1 marks a gap that reads as
// zeros. Once set, overflow stays set and makes build_layout give up.
struct SegmentBuilder {
    DiscImage* image;
    u64 base = 0;
    bool overflow = false;

    void add(u64 count, i32 file, u64 file_sector) {
        if (count == 0) return;
        if (base + count > kMaxLba) {
            overflow = true;
            return;
        }
        image->segments.push_back({(u32)base, (u32)count, file, (u32)file_sector});
        base += count;
    }
};

// Lays files, cue tracks, inserted pregaps and postgaps out as consecutive
// segments and fills the track table.
bool build_layout(DiscImage* image, const CueSheet* sheet) {
    SegmentBuilder b{image};
    const bool has_tracks = sheet && !sheet->tracks.empty();
    for (size_t i = 0; i < image->files.size(); ++i) {
        DiscFile& file = image->files[i];
        const u64 n = file.sector_count;
        // File sectors below pos are already laid out. Each track first adds the file up to its
        // own start, and what remains after the last track is added behind the loop.
        u64 pos = 0;
        file.first_lba = (u32)std::min<u64>(b.base, kMaxLba);
        if (!has_tracks) {
            b.add(n, (i32)i, 0);
            continue;
        }
        const auto& tracks = sheet->tracks;
        for (size_t k = 0; k < tracks.size(); ++k) {
            const CueTrack& t = tracks[k];
            if (t.file_index != i) continue;
            // Take a 1000-sector file whose second track has INDEX 00 at 400 and INDEX 01 at 550:
            // sectors 0..399 are added, pregap_lba is 400 and start is 400 + 150 = 550. The max
            // with pos keeps out-of-order indexes from laying a sector out twice, and the min with
            // n keeps the cut inside the file.
            u64 first = std::max<u64>(t.has_index0 ? t.index0 : t.index1, pos);
            u64 cut = std::min<u64>(first, n);
            if (cut > pos) b.add(cut - pos, (i32)i, pos);
            u64 pregap_lba = b.base;
            // PREGAP sectors are not in the file: with PREGAP 150 and only INDEX 01 at 400, zeros
            // fill 400..549 and the track starts at 550.
            b.add(t.pregap, -1, 0);
            u64 start = b.base + (t.index1 > cut ? t.index1 - cut : 0);
            if (start > kMaxLba) b.overflow = true;
            if (b.overflow) return false;
            image->tracks.push_back({t.number, t.audio, (u32)start, (u32)pregap_lba});
            if (t.postgap == 0) {
                pos = cut;
                continue;
            }
            // A postgap follows the track's own data, so that data must be added now, up to the
            // next track of this file or its end. A track at 0 with POSTGAP 150 before one at 400
            // gives 0..399 from the file, zeros at 400..549, and the next start at 550.
            u64 end = n;
            for (size_t j = k + 1; j < tracks.size(); ++j) {
                if (tracks[j].file_index != i) continue;
                end = tracks[j].has_index0 ? tracks[j].index0 : tracks[j].index1;
                end = std::min<u64>(std::max<u64>(end, cut), n);
                break;
            }
            if (first < end) b.add(end - cut, (i32)i, cut);
            b.add(t.postgap, -1, 0);
            pos = end;
        }
        if (pos < n) b.add(n - pos, (i32)i, pos);
        if (b.overflow) return false;
    }
    if (b.overflow) return false;
    image->leadout_lba = (u32)b.base;
    // A bare image or a cue without tracks counts as one data track, number 1, at LBA 0.
    if (image->tracks.empty()) image->tracks.push_back({1, 0, 0, 0});
    return true;
}

// One seek (skipped when the stream already stands there) and one read.
bool read_at(DiscFile& file, u64 offset, u8* dst, u32 size) {
    DiscStream& ds = *file.stream;
    std::ifstream& s = ds.stream;
    s.clear();
    // The position lives in the shared DiscStream, so entries reading through one stream notice
    // each other's moves. ~0 means unknown and forces a seek; it is set before seeking so that a
    // failed seek cannot leave a stale value.
    if (ds.position != offset) {
        ds.position = ~0ull;
        s.seekg((std::streamoff)offset, std::ios::beg);
        if (!s) {
            s.clear();
            return false;
        }
    }
    s.read(reinterpret_cast<char*>(dst), size);
    // A short read counts as failure, though dst may be partly overwritten.
    bool ok = (u64)s.gcount() == size;
    ds.position = ok ? offset + size : ~0ull;
    s.clear();
    return ok;
}

// Numbers 1..99 go through the slot table; any other number a cue or CHD
// may write is searched for among the (at most 99) tracks.
const DiscTrack* track_by_number(const DiscImage* image, u32 n) {
    if (!image->open) return nullptr;
    if (n >= 1 && n < sizeof image->track_slot) {
        // Slots hold the track index plus one, leaving 0 for no such track.
        const u8 slot = image->track_slot[n];
        return slot ? &image->tracks[slot - 1u] : nullptr;
    }
    for (const DiscTrack& t : image->tracks)
        if (t.number == n) return &t;
    return nullptr;
}

void fill_track_slots(DiscImage* image) {
    std::memset(image->track_slot, 0, sizeof image->track_slot);
    // Going backwards lets the first of several tracks with the same number win, as in the linear
    // search of track_by_number. The u8 cast relies on disc_image_open having refused more than 99
    // tracks.
    for (size_t i = image->tracks.size(); i-- > 0;) {
        const u32 n = image->tracks[i].number;
        if (n >= 1 && n < sizeof image->track_slot) image->track_slot[n] = (u8)(i + 1);
    }
}

}  // namespace

void disc_image_init(DiscImage* image) {
    disc_image_close(image);
    image->error.clear();
}

// Keeps error, so the reason for a failed open survives, and keeps the vectors' capacity;
// disc_image_destroy lets go of both.
void disc_image_close(DiscImage* image) {
    image->chd.reset();
    image->files.clear();  // closes every stream
    image->tracks.clear();
    image->segments.clear();
    image->leadout_lba = 0;
    std::memset(image->track_slot, 0, sizeof image->track_slot);
    image->root_directory_lba = 0;
    image->root_directory_size = 0;
    image->open = 0;
    image->volume_id.clear();
    image->image_path.clear();
}

void disc_image_destroy(DiscImage* image) {
    disc_image_close(image);
    image->files.shrink_to_fit();
    image->tracks.shrink_to_fit();
    image->segments.shrink_to_fit();
    image->error.clear();
    image->error.shrink_to_fit();
}

bool disc_image_is_open(const DiscImage* image) { return image && image->open; }

bool disc_file_detect_layout(std::istream& stream, u64 size, int declared_size, bool* raw) {
    if (!raw) return false;
    if (declared_size == 2352) {
        *raw = true;
        return true;
    }
    if (declared_size == 2048) {
        *raw = false;
        return true;
    }
    if (declared_size != 0) return false;  // 2336 or conflicting sizes
    u8 head[12] = {};
    stream.clear();
    stream.seekg(0, std::ios::beg);
    stream.read(reinterpret_cast<char*>(head), sizeof head);
    std::streamsize got = stream.gcount();
    stream.clear();
    // With fewer than 12 bytes there is no full sync to compare, so the size decides: raw only for
    // a multiple of 2352.
    if (got == (std::streamsize)sizeof head)
        *raw = std::memcmp(head, kSync, sizeof kSync) == 0;
    else
        *raw = size % kRawSize == 0;
    return true;
}

bool disc_image_open(DiscImage* image, const std::string& path) {
    disc_image_close(image);
    image->error.clear();
    std::error_code ec;
    if (!fs::exists(path, ec)) return fail(image, "no such file: " + path);

    if (path_has_extension(path, ".chd")) {
        std::string why;
        if (!disc_chd_open(image, path, &why)) return fail(image, why.empty() ? "cannot open CHD " + path : why);
        image->image_path = path;
    } else {
        CueSheet sheet;
        std::vector<std::string> data_paths;
        const bool is_cue = path_has_extension(path, ".cue");
        if (is_cue) {
            sheet = cue_parse(path);
            if (!sheet.ok) return fail(image, "cannot read cue sheet " + path);
            if (!sheet.error.empty()) return fail(image, "cue sheet " + path + " has " + sheet.error);
            if (sheet.files.empty()) return fail(image, "cue sheet names no FILE: " + path);
            for (const CueFile& f : sheet.files) {
                if (!f.binary)
                    return fail(image, "cue FILE \"" + f.name + "\" is not BINARY (WAVE and MP3 tracks cannot be mounted)");
                data_paths.push_back(f.resolved_path);
            }
        } else {
            data_paths.push_back(path);
        }
        // One entry per FILE line, duplicates included, keeps the indexes of data_paths,
        // sheet.files and image->files equal, which tracks and segments rely on.
        for (size_t i = 0; i < data_paths.size(); ++i) {
            int declared = is_cue ? declared_sector_size(sheet, i) : 0;
            if (!open_data_file(image, data_paths[i], declared)) return false;
        }
        if (!build_layout(image, is_cue ? &sheet : nullptr)) return fail(image, "disc layout too large: " + path);
        // For a cue this is the first data file, not the cue itself.
        image->image_path = data_paths[0];
    }
    if (image->tracks.size() > CUE_MAX_TRACKS) return fail(image, "more than 99 tracks: " + path);
    fill_track_slots(image);
    // The sector readers answer false while open is 0, so it is set before the volume id is looked
    // for. Finding none does not fail the open, so an audio disc still mounts.
    image->open = 1;
    if (!disc_image_read_volume_id(image)) {
        image->volume_id.clear();
        image->root_directory_lba = 0;
        image->root_directory_size = 0;
    }
    return true;
}

const DiscSegment* disc_image_find_segment(const DiscImage* image, u32 lba) {
    if (!image || !image->open || lba >= image->leadout_lba) return nullptr;
    const auto& segs = image->segments;
    // Finds the first segment starting after lba; the one before it is the candidate. With
    // segments at 0, 400 and 550, LBA 500 steps back from 550 to 400.
    auto it = std::upper_bound(segs.begin(), segs.end(), lba,
                               [](u32 v, const DiscSegment& s) { return v < s.first_lba; });
    if (it == segs.begin()) return nullptr;
    --it;
    if (lba - it->first_lba >= it->count) return nullptr;
    return &*it;
}

bool disc_image_read_user_sector(DiscImage* image, u32 lba, u8* dst) {
    if (!dst || !image || !image->open) return false;
    if (image->chd) {
        u8 frame[kRawSize];
        u32 type = 0;
        if (!disc_chd_read_frame(image->chd.get(), lba, frame, &type)) return false;
        std::memcpy(dst, frame + disc_chd_user_offset(type), kUserSize);
        return true;
    }
    const DiscSegment* seg = disc_image_find_segment(image, lba);
    if (!seg) return false;
    if (seg->file_index < 0) {
        std::memset(dst, 0, kUserSize);
        return true;
    }
    DiscFile& file = image->files[(size_t)seg->file_index];
    // LBA 560 in a segment at 550 whose file_sector is 400 gives sector 410, byte 964320 at 2352
    // each. The type is 64-bit because byte offsets can pass 4 GiB.
    u64 sector = (u64)(lba - seg->first_lba) + seg->file_sector;
    if (!file.raw) return read_at(file, sector * kUserSize, dst, kUserSize);
    // The whole raw sector keeps sequential reads contiguous in the file;
    // the user data is the Mode 2 Form 1 position whatever the track's mode.
    u8 raw[kRawSize];
    if (!read_at(file, sector * kRawSize, raw, kRawSize)) return false;
    std::memcpy(dst, raw + kRawUserOffset, kUserSize);
    return true;
}

bool disc_image_read_raw_sector(DiscImage* image, u32 lba, u8* dst) {
    if (!dst || !image || !image->open) return false;
    if (image->chd) {
        u32 type = 0;
        // A cooked type answers false after the frame was read into dst, so dst may change on
        // failure.
        return disc_chd_read_frame(image->chd.get(), lba, dst, &type) && disc_chd_type_is_raw(type);
    }
    const DiscSegment* seg = disc_image_find_segment(image, lba);
    if (!seg) return false;
    // Gaps read as zeros even when the files hold 2048-byte sectors, since this comes before the
    // raw check.
    if (seg->file_index < 0) {
        std::memset(dst, 0, kRawSize);
        return true;
    }
    DiscFile& file = image->files[(size_t)seg->file_index];
    if (!file.raw) return false;
    u64 sector = (u64)(lba - seg->first_lba) + seg->file_sector;
    return read_at(file, sector * kRawSize, dst, kRawSize);
}

u32 disc_image_track_count(const DiscImage* image) { return image ? (u32)image->tracks.size() : 0; }

// 0 stands for an unknown number or a closed image, but is also a valid LBA; image itself must not
// be null.
u32 disc_image_track_start_lba(const DiscImage* image, u32 n) {
    const DiscTrack* t = track_by_number(image, n);
    return t ? t->start_lba : 0;
}

u32 disc_image_track_is_audio(const DiscImage* image, u32 n) {
    const DiscTrack* t = track_by_number(image, n);
    return t ? t->audio : 0;
}

u32 disc_image_track_pregap(const DiscImage* image, u32 n) {
    const DiscTrack* t = track_by_number(image, n);
    return t ? t->pregap_lba : 0;
}

u32 disc_image_leadout_lba(const DiscImage* image) {
    if (!image || !image->open) return 0;
    if (image->chd) return disc_chd_total_lbas(image->chd.get());
    return image->leadout_lba;
}

// Without a CHD, only sectors backed by a file count: 1000 file sectors and a 150-sector pregap
// give 1000, while the lead-out is 1150.
u32 disc_image_data_sectors(const DiscImage* image) {
    if (!image || !image->open) return 0;
    if (image->chd) return disc_chd_data_lbas(image->chd.get());
    u64 n = 0;
    for (const DiscSegment& s : image->segments)
        if (s.file_index >= 0) n += s.count;
    return (u32)std::min<u64>(n, image->leadout_lba);
}

// Works on its own stream without mounting anything and looks at just the first FILE of a cue;
// *raw is written only when the answer is true.
bool disc_image_probe_layout(const std::string& path, bool* raw) {
    if (!raw) return false;
    std::string data_path = path;
    int declared = 0;
    if (path_has_extension(path, ".cue")) {
        CueSheet sheet = cue_parse(path);
        if (!sheet.ok || !sheet.error.empty() || sheet.files.empty()) return false;
        data_path = sheet.files[0].resolved_path;
        declared = declared_sector_size(sheet, 0);
    }
    std::error_code ec;
    if (fs::is_directory(data_path, ec)) return false;
    std::ifstream s(data_path, std::ios::binary);
    if (!s.is_open()) return false;
    s.seekg(0, std::ios::end);
    std::streamoff end = s.tellg();
    if (end < 1) return false;
    return disc_file_detect_layout(s, (u64)end, declared, raw);
}
