// The guest fixture guest/tests/spu_tone.S, run bare by exe_runner: it
// builds an ADPCM sine, uploads it by DMA and plays it on voice 0 with an
// envelope. The SPU output must carry that tone at its pitch (984.375 Hz,
// measured by zero crossings) with the envelope's shape in its level:
// linear attack, exponential decay to half level, a steady sustain, a
// linear release to silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/types.h"
#include "tests/support/run_program.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

constexpr double RATE = 44100.0;
constexpr double TONE_HZ = 44100.0 * 0x0A00 / 4096 / 28;   // pitch 0x0A00, 28 samples a period
constexpr size_t WINDOW = 256;                              // frames per level point

std::string binary(const std::string& rel) { return std::string(CORVANE_BINARY_DIR) + "/" + rel; }

std::vector<u8> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<u8>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

u32 word_at(const std::vector<u8>& ram, u32 offset) {
    return ram[offset] | ram[offset + 1] << 8 | ram[offset + 2] << 16 | (u32)ram[offset + 3] << 24;
}

// Frequency from the rising zero crossings in [from, to), each placed
// between its two samples by linear interpolation.
double crossing_frequency(const std::vector<s16>& x, size_t from, size_t to, int* crossings) {
    double first = -1, last = -1;
    *crossings = 0;
    for (size_t i = from + 1; i < to; ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            const double t = (double)(i - 1) + (double)-x[i - 1] / (double)(x[i] - x[i - 1]);
            if (first < 0) first = t;
            last = t;
            ++*crossings;
        }
    }
    return *crossings > 1 ? (*crossings - 1) * RATE / (last - first) : 0;
}

TEST(SpuGuestTone, OutputCarriesTheToneAndItsEnvelope) {
    const std::string runner = binary("tools/exe_runner/exe_runner");
    const std::string exe = binary("guest/tests/spu_tone.exe");
    if (!fs::exists(runner) || !fs::exists(exe)) GTEST_SKIP() << "exe_runner or the guest fixtures are not built";
    const std::string dir = test_temp_dir("spu_tone");
    const ProgramRun r = run_program(runner,
                                     {"--exe", exe, "--until-loop", "--max-cycles", "40000000", "--dump-spu",
                                      dir + "/spu.raw", "--dump-ram", dir + "/ram.bin"},
                                     {}, dir);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    ASSERT_EQ(r.out.rfind("stop=loop", 0), 0u) << "the release never reached 0: " << r.out;

    const std::vector<u8> ram = read_file(dir + "/ram.bin");
    ASSERT_GE(ram.size(), 0x180010u);
    const u32 sustain_level = word_at(ram, 0x180000), end_flags = word_at(ram, 0x180004);
    EXPECT_GE(sustain_level, 0x3FF0u) << "decay stops just below sustain level 7 (0x4000)";
    EXPECT_LT(sustain_level, 0x4000u);
    EXPECT_EQ(end_flags & 1, 1u) << "the looping block carries the end flag";
    EXPECT_EQ(word_at(ram, 0x180008), 0xD0D0D0D0u);

    const std::vector<u8> raw = read_file(dir + "/spu.raw");
    ASSERT_EQ(raw.size() % 4, 0u);
    std::vector<s16> left, right;
    for (size_t i = 0; i + 3 < raw.size(); i += 4) {
        left.push_back((s16)(raw[i] | raw[i + 1] << 8));
        right.push_back((s16)(raw[i + 2] | raw[i + 3] << 8));
    }
    ASSERT_GT(left.size(), 40 * WINDOW);
    EXPECT_EQ(left, right) << "equal volumes on both sides";

    // The level: the largest magnitude in each window.
    std::vector<int> level;
    for (size_t w = 0; w + WINDOW <= left.size(); w += WINDOW) {
        int m = 0;
        for (size_t i = w; i < w + WINDOW; ++i) m = std::max(m, std::abs((int)left[i]));
        level.push_back(m);
    }
    const size_t peak = std::max_element(level.begin(), level.end()) - level.begin();
    // Attack: rising from the first window to the peak by roughly equal steps.
    ASSERT_GE(peak, 5u);
    const double step = (double)(level[peak - 1] - level[0]) / (double)(peak - 1);
    for (size_t w = 1; w < peak; ++w) {
        const int rise = level[w] - level[w - 1];
        EXPECT_GT(rise, 0.7 * step) << "attack window " << w;
        EXPECT_LT(rise, 1.3 * step) << "attack window " << w;
    }
    // Decay: falling, each fall smaller than the one before (exponential),
    // until the level settles.
    size_t settle = peak + 1;
    while (settle + 1 < level.size() && level[settle + 1] < level[settle] - 8) ++settle;
    ASSERT_GT(settle, peak + 3);
    for (size_t w = peak + 3; w <= settle; ++w)
        EXPECT_LE(level[w - 1] - level[w], level[w - 2] - level[w - 1] + 8) << "decay window " << w;
    // Sustain: steady at half the peak for a good while.
    const int sustain = level[settle + 1];
    EXPECT_NEAR((double)sustain / level[peak], 0.5, 0.03);
    size_t end = settle + 1;
    while (end < level.size() && std::abs(level[end] - sustain) <= sustain / 100) ++end;
    EXPECT_GE(end - settle, 20u) << "sustain windows";
    // Release: a linear fall to silence that lasts to the end.
    size_t silent = end;
    while (silent < level.size() && level[silent] > 0) ++silent;
    ASSERT_LT(silent, level.size()) << "never silent";
    EXPECT_GE(silent - end, 5u);
    EXPECT_LE(silent - end, 10u) << "0x4000 at -8 per sample is 2,048 samples";
    for (size_t w = end + 1; w < silent; ++w) EXPECT_LT(level[w], level[w - 1]) << "release window " << w;
    for (size_t w = silent; w < level.size(); ++w) EXPECT_EQ(level[w], 0) << "after the release";

    // Pitch, in the sustain.
    int crossings = 0;
    const double hz = crossing_frequency(left, (settle + 1) * WINDOW, end * WINDOW, &crossings);
    EXPECT_GE(crossings, 100);
    EXPECT_NEAR(hz, TONE_HZ, TONE_HZ * 0.005) << "measured over " << crossings << " periods";
    // And over the whole sounding tone too (the envelope does not move the crossings).
    const double hz_all = crossing_frequency(left, 0, silent * WINDOW, &crossings);
    EXPECT_NEAR(hz_all, TONE_HZ, TONE_HZ * 0.005);
}

}  // namespace
