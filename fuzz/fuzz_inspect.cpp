// Launch-time inspection of a cue sheet and its data file. The input is a
// 16-bit little-endian cue length, the cue text ("i.cue") and the data
// file ("i.bin"); a cue length of zero inspects the data file bare.
#include "disc_audio/disc/disc_inspect.h"
#include "fuzz/fuzz_support.h"

int fuzz_inspect(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t cue = data[0] | (size_t)data[1] << 8;
    if (cue > size - 2) cue = size - 2;
    const std::string cue_path = fuzz_write_file("i.cue", data + 2, cue);
    const std::string bin_path = fuzz_write_file("i.bin", data + 2 + cue, size - 2 - cue);
    DiscNetplayRequirements req;
    req.require_full_cue = 1;
    req.required_tracks = 2;
    DiscInspection in;
    disc_inspect_image(&in, cue ? cue_path : bin_path, "SLUS-01234", 0x12345678, true, false, &req);
    return 0;
}
