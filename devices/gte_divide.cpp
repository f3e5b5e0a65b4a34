// The reciprocal table of the perspective division, computed at build time:
// entry i = max(0, (0x40000 / (i + 0x100) + 1) / 2 - 0x101), and entry 256
// repeats entry 255 (both 0) for depths that normalise to 0xFFC0 and above.
#include "devices/gte_divide.h"

namespace {
constexpr std::array<u8, 257> make_unr_table() {
    std::array<u8, 257> t{};
    for (int i = 0; i < 256; ++i) {
        int v = (0x40000 / (i + 0x100) + 1) / 2 - 0x101;
        t[i] = (u8)(v < 0 ? 0 : v);
    }
    t[256] = t[255];
    return t;
}
}  // namespace

constinit const std::array<u8, 257> gte_unr_table = make_unr_table();
