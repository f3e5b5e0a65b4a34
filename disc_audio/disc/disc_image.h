// An opened game disc: a cue sheet with its BINARY files, one bare raw
// (2352-byte) or cooked (2048-byte) image, or a CHD image (disc_chd.h).
// LBA 0 is the image's first sector (MSF 00:02:00 of a real disc); the
// image holds no lead-in. Each user opens and owns its own instance.
// Nothing here prints or throws: failures answer false, 0 or empty lists.
#pragma once
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "disc_audio/disc/disc_chd.h"
#include "platform/types.h"

struct DiscTrack {
    u32 number = 0;       // as written in the cue or CHD metadata
    u8 audio = 0;
    u32 start_lba = 0;    // INDEX 01
    u32 pregap_lba = 0;   // where the track's area begins (INDEX 00 or inserted gap)
};

// One open data file. FILE lines of a cue sheet that name the same file
// share it, so a sheet costs one descriptor and one buffer per distinct file.
struct DiscStream {
    std::unique_ptr<char[]> buffer;         // the stream's read buffer (outlives it)
    std::ifstream stream;
    u64 position = ~0ull;                   // stream offset when known (skips seeks)
};

struct DiscFile {
    std::string path;
    std::shared_ptr<DiscStream> stream;     // open while the image is open
    u32 first_lba = 0;
    u32 sector_count = 0;                   // size / sector size, remainder dropped
    u8 raw = 0;                             // 2352-byte sectors (else 2048)
};

struct DiscSegment {
    u32 first_lba = 0;
    u32 count = 0;
    i32 file_index = -1;  // -1: a gap that reads as zeros
    u32 file_sector = 0;  // first sector inside the file
};

struct IsoDirEntry {
    std::string name;     // without ";1"
    u32 extent_lba = 0;
    u32 size = 0;
    u8 is_directory = 0;
};

struct DiscImage {
    u8 open = 0;
    std::string volume_id;          // ISO9660 volume id without spaces and NULs
    std::string image_path;         // first data file, or the CHD file
    u32 root_directory_lba = 0;
    u32 root_directory_size = 0;
    std::vector<DiscTrack> tracks;
    std::vector<DiscFile> files;       // cue and bare images
    std::vector<DiscSegment> segments; // cue and bare images: cover 0..leadout_lba
    u32 leadout_lba = 0;
    u8 track_slot[100] = {};        // 1 + index in `tracks` of the first track numbered n; 0 none
    std::unique_ptr<DiscChd, DiscChdDeleter> chd;  // CHD images
    std::string error;              // why the last open failed (for tools)
};

void disc_image_init(DiscImage* image);
bool disc_image_open(DiscImage* image, const std::string& path);
void disc_image_close(DiscImage* image);
void disc_image_destroy(DiscImage* image);
bool disc_image_is_open(const DiscImage* image);

bool disc_image_read_user_sector(DiscImage* image, u32 lba, u8* dst);  // 2048 bytes
bool disc_image_read_raw_sector(DiscImage* image, u32 lba, u8* dst);   // 2352 bytes

u32 disc_image_track_count(const DiscImage* image);
// Of the first track numbered `n`; 0 when there is none.
u32 disc_image_track_start_lba(const DiscImage* image, u32 n);
u32 disc_image_track_is_audio(const DiscImage* image, u32 n);
u32 disc_image_track_pregap(const DiscImage* image, u32 n);
u32 disc_image_leadout_lba(const DiscImage* image);
// The sectors below the lead-out that data files back: the lead-out less
// the gaps that only read as zeros.
u32 disc_image_data_sectors(const DiscImage* image);
const DiscSegment* disc_image_find_segment(const DiscImage* image, u32 lba);

// Layout of a data file: raw (true in *raw) or cooked. `declared_size` is
// the cue's sector size (0 unknown, -1 conflicting).
bool disc_file_detect_layout(std::istream& stream, u64 size, int declared_size, bool* raw);
// Whether a cue sheet or bare file has a usable data file, and its layout.
bool disc_image_probe_layout(const std::string& path, bool* raw);

// ISO9660 (disc_iso9660.cpp). Paths reach at most one folder below the root.
bool disc_image_read_volume_id(DiscImage* image);
u64 disc_image_root_directory(const DiscImage* image);  // LBA low, size high
std::vector<IsoDirEntry> iso_read_directory(DiscImage* image, u32 lba, u32 size);
bool iso_parse_directory_record(const u8* record, size_t available, IsoDirEntry* out);
std::vector<IsoDirEntry> disc_image_list_directory(DiscImage* image, const std::string& name);
bool disc_image_find_file(DiscImage* image, const std::string& path, IsoDirEntry* out);
size_t disc_image_read_file(DiscImage* image, const std::string& path, u8* buffer, size_t max_bytes);
u32 disc_image_file_size(DiscImage* image, const std::string& path);
