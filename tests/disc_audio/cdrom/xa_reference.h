// XA-ADPCM worked out independently of the drive, for its tests: synthetic
// real-time audio sectors, a straightforward decoder written from the
// published sound-group layout, and the per-sector linear resample.
#pragma once
#include <vector>

#include "tests/disc_audio/disc_fixtures.h"

// Filter history of one stream: {s1, s2} for left and right.
struct XaHistory {
    int s1[2] = {0, 0}, s2[2] = {0, 0};
};

// A raw 2352-byte Mode 2 Form 2 sector at lba whose 18 sound groups carry
// pseudo-random samples from `seed`; unit header u of group g is
// header(g, u) when given, else pseudo-random too.
using XaHeaderFn = u8 (*)(int group, int unit);
Bytes xa_build_sector(u32 lba, u8 file, u8 channel, u8 submode, u8 coding, u32 seed, XaHeaderFn header = nullptr);

// The 44,100 Hz frames of one sector (left in the low half), continuing
// `history`; stereo and the rate come from coding.
std::vector<u32> xa_reference_frames(const Bytes& raw, u8 coding, XaHistory* history);

// The CD audio ring's frames, oldest first.
std::vector<u32> cdaudio_ring_frames(void);
