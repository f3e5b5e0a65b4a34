// Cue sheets: the data files and tracks of a disc. Positions and lengths
// are in sectors ((min * 60 + sec) * 75 + frame), counted from the start
// of the track's file.
#pragma once
#include <string>
#include <vector>
#include "platform/types.h"

struct CueFile {
    std::string name;            // as written, without quotes
    std::string resolved_path;
    u8 binary = 0;               // type word is BINARY
    u8 exists = 0;               // resolved path exists and is not a folder
};

struct CueTrack {
    u32 number = 0;
    u8 audio = 0;
    u64 file_index = 0;          // the FILE current at the track's INDEX 01
    u32 index1 = 0;
    u32 index0 = 0;
    u8 has_index0 = 0;
    u32 pregap = 0;
    u32 postgap = 0;
    u32 sector_size = 0;         // 2048, 2336, 2352 or 0 (unknown)
};

// A CD holds at most 99 tracks, so a sheet names at most 99 of them and at
// most 99 files; reading stops at the first line past either limit.
constexpr u32 CUE_MAX_TRACKS = 99;
constexpr u32 CUE_MAX_FILES = 99;

struct CueSheet {
    u8 ok = 0;                   // the cue file could be opened
    std::string error;           // set (with ok) when the sheet is past a limit
    std::vector<CueFile> files;
    std::vector<CueTrack> tracks;
};

CueSheet cue_parse(const std::string& cue_path);
void cue_sheet_free(CueSheet* sheet);
// A FILE name made into a path: backslashes become slashes, relative names
// join the cue's folder, and a name that differs from a real file only in
// ASCII case finds that file.
std::string cue_resolve_file_path(const std::string& name, const std::string& cue_folder);
bool cue_all_files_usable(const CueSheet& sheet);     // ok, no error, >= 1 FILE, all BINARY and present
bool cue_has_non_binary_file(const CueSheet& sheet);
// File index of the first data track (0 when there is none).
size_t cue_first_data_file(const CueSheet& sheet);
