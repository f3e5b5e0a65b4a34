// CD images for the CHD tests: raw cue/bin images built in memory and
// written to a temporary folder, and CHD files made from them by chdman.
#pragma once
#include "platform/types.h"

#include <string>
#include <vector>

namespace chd_test {

constexpr u32 SECTOR = 2352;
constexpr u32 FRAME = 2448;

// One track as the cue describes it, with its sectors as the bin holds them.
struct Track {
    bool audio;
    const char* cue_mode;  // "MODE1/2352", "MODE2/2352", "AUDIO"
    u32 index0_frames;     // frames between INDEX 00 and INDEX 01 (stored in the bin)
    u32 pregap_frames;     // PREGAP command (not stored)
    std::vector<u8> sectors;  // the bin's bytes of the track, INDEX 00 frames included
};

struct Image {
    std::string dir;
    std::string cue;                  // path of the cue sheet
    std::vector<Track> tracks;
    // Expected CHD byte stream: every track's frames (sector + 96 zero
    // subcode bytes), audio byte-swapped, each track padded to 4 frames.
    std::vector<u8> chd_stream;
    u64 key = 0;  // digest of the cue and the bins
};

// "mixed": one bin; a Mode 1 track of 301 sectors (volume descriptor at
// LBA 16) and an audio track with 24 INDEX 00 frames of silence and 203
// frames, 64 of them repeated. "split": two bins; a Mode 2 Form 1 track of
// 150 sectors and an audio track behind a 2-second PREGAP.
const Image& image(const std::string& name);

// The CHD of `image` made with `codecs` ("none", "cdlz", "cdlz,cdzl,cdfl",
// ...) and the given hunk size (0 = chdman's default). Kept in the build
// folder between runs, keyed by the image's bytes; the test fails when
// chdman fails or cannot read back its output. Callers must not modify it.
std::string chd(const std::string& image_name, const std::string& codecs, u32 hunk_bytes = 0);

// Runs a command line, answering its exit status.
int run(const std::string& command);
std::vector<u8> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<u8>& bytes);

}  // namespace chd_test
