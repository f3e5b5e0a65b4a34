/*
 * Builds two small CD images in memory, writes them as cue and bin files, and turns them into CHDs
 * by running chdman. A request for a CHD first gets its image, which is built once per process and
 * hashed; the hash goes into the name under which the finished CHD is cached. The sector bytes
 * come from one seeded generator whose state the filling helpers share, so the order of their
 * calls decides the bytes, and with them the key.
 */
#include "tests/disc_audio/chd/chd_fixture.h"

#include "disc_audio/disc/cd_sector.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <map>
#include <unistd.h>

namespace chd_test {

namespace {
// Both image builders reset this before drawing, so an image has the same bytes, and the same
// cache key, whichever one a process builds first.
u32 g_seed = 12345;
u32 next_rand() {
    g_seed = g_seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat after few steps, so they are dropped before callers
    // take a remainder.
    return g_seed >> 8;
}

// Text-like user data: compresses, but not to nothing.
void fill_user(u32 lba, u8* user) {
    static const char* words[] = {"disc ", "track ", "sector ", "corvane ", "hunk ", "frame ", "\n", "0123 "};
    size_t i = 0;
    while (i < 2048) {
        const char* w = words[next_rand() % 8];
        while (*w && i < 2048) user[i++] = u8(*w++);
        if (next_rand() % 5 == 0 && i < 2048) user[i++] = u8(next_rand());
    }
    // The sector number goes over the text last: sector 258 starts with the bytes 2, 1.
    user[0] = u8(lba), user[1] = u8(lba >> 8);
}

// A volume descriptor so the image has a volume identifier.
void fill_pvd(u8* user) {
    std::memset(user, 0, 2048);
    user[0] = 1;
    std::memcpy(user + 1, "CD001", 5);
    user[6] = 1;
    // Blanks both the system identifier (32 bytes at 8) and the volume identifier (32 at 40), so
    // the name has to be written after this.
    std::memset(user + 8, ' ', 64);
    std::memcpy(user + 40, "CHD_FIXTURE", 11);
}

// 588 stereo samples of 4 bytes make one 2352-byte sector. The left channel carries noise of -32
// to 31 on its tone; `phase` counts samples, not frames.
void add_audio(std::vector<u8>* out, u32 frames, double freq, u32 phase) {
    for (u32 f = 0; f < frames; ++f) {
        for (u32 s = 0; s < 588; ++s) {
            double t = double(phase + f * 588 + s) / 44100.0;
            s16 l = s16(9000 * std::sin(6.2831853 * freq * t) + double(next_rand() % 64) - 32);
            s16 r = s16(7000 * std::sin(6.2831853 * freq * 1.5 * t));
            const u8 b[4] = {u8(l), u8(u16(l) >> 8), u8(r), u8(u16(r) >> 8)};
            out->insert(out->end(), b, b + 4);
        }
    }
}

Track mode1_track(u32 count) {
    Track t{false, "MODE1/2352", 0, 0, std::vector<u8>(size_t(count) * SECTOR)};
    u8 user[2048];
    for (u32 lba = 0; lba < count; ++lba) {
        if (lba == 16) fill_pvd(user); else fill_user(lba, user);
        if (lba >= 200 && lba < 210) std::memset(user, 0, sizeof user);
        cd_sector_build_mode1(t.sectors.data() + size_t(lba) * SECTOR, lba, user);
    }
    return t;
}

Track mode2_track(u32 count) {
    Track t{false, "MODE2/2352", 0, 0, std::vector<u8>(size_t(count) * SECTOR)};
    u8 user[2048];
    const u8 sub[4] = {0, 0, 0x08, 0};
    for (u32 lba = 0; lba < count; ++lba) {
        if (lba == 16) fill_pvd(user); else fill_user(lba, user);
        cd_sector_build_mode2_form1(t.sectors.data() + size_t(lba) * SECTOR, lba, sub, user);
    }
    return t;
}

// 75 frames make a second and 4500 a minute: 325 gives 00:04:25.
std::string msf(u32 frames) {
    char b[16];
    std::snprintf(b, sizeof b, "%02u:%02u:%02u", frames / 4500, frames / 75 % 60, frames % 75);
    return b;
}

void build_chd_stream(Image* img) {
    for (const Track& t : img->tracks) {
        u32 frames = u32(t.sectors.size() / SECTOR);
        // Rounds up to a multiple of 4: 301 frames become 304, 227 become 228. The added frames
        // are zeros.
        u32 padded = (frames + 3) / 4 * 4;
        for (u32 f = 0; f < padded; ++f) {
            u8 frame[FRAME] = {};
            if (f < frames) std::memcpy(frame, t.sectors.data() + size_t(f) * SECTOR, SECTOR);
            // The bin holds samples low byte first, the CHD stream high byte first.
            if (t.audio)
                for (u32 i = 0; i < SECTOR; i += 2) std::swap(frame[i], frame[i + 1]);
            img->chd_stream.insert(img->chd_stream.end(), frame, frame + FRAME);
        }
    }
}

Image make_mixed() {
    g_seed = 12345;
    Image img;
    img.dir = test_temp_dir("chd-mixed");
    img.tracks.push_back(mode1_track(301));
    Track a{true, "AUDIO", 24, 0, {}};
    a.sectors.resize(size_t(24) * SECTOR);  // silent INDEX 00 frames
    std::vector<u8> loop;
    // Made once and appended twice, as a second add_audio call would draw other noise. The copies
    // start at stream frames 328 (304 + 24) and 392, both multiples of 8, so with 8-frame hunks
    // the second copy repeats whole hunks of the first.
    add_audio(&loop, 64, 440.0, 0);
    a.sectors.insert(a.sectors.end(), loop.begin(), loop.end());
    a.sectors.insert(a.sectors.end(), loop.begin(), loop.end());
    add_audio(&a.sectors, 203 - 128, 311.0, 7);
    img.tracks.push_back(std::move(a));
    std::vector<u8> bin = img.tracks[0].sectors;
    bin.insert(bin.end(), img.tracks[1].sectors.begin(), img.tracks[1].sectors.end());
    write_file(img.dir + "/mixed.bin", bin);
    img.cue = img.dir + "/mixed.cue";
    std::ofstream(img.cue) << "FILE \"mixed.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
                           << "  TRACK 02 AUDIO\n    INDEX 00 " << msf(301) << "\n    INDEX 01 " << msf(325) << "\n";
    build_chd_stream(&img);
    return img;
}

Image make_split() {
    g_seed = 777;
    Image img;
    img.dir = test_temp_dir("chd-split");
    img.tracks.push_back(mode2_track(150));
    // The 150 frames exist only in the cue's PREGAP line: neither audio.bin nor the CHD stream
    // holds them.
    Track a{true, "AUDIO", 0, 150, {}};
    add_audio(&a.sectors, 101, 523.0, 3);
    img.tracks.push_back(std::move(a));
    write_file(img.dir + "/data.bin", img.tracks[0].sectors);
    write_file(img.dir + "/audio.bin", img.tracks[1].sectors);
    img.cue = img.dir + "/split.cue";
    std::ofstream(img.cue) << "FILE \"data.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                           << "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n";
    build_chd_stream(&img);
    return img;
}
}  // namespace

// Compare the result with 0 only: on POSIX std::system gives a wait status, where an exit code of
// 1 reads as 256.
int run(const std::string& command) { return std::system(command.c_str()); }

std::vector<u8> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::vector<u8>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

namespace {
// Per-process folders go when the process ends; CHDs are shared between
// the test processes through a cache keyed by the image's bytes.
struct TempDirs {
    std::vector<std::string> dirs;
    ~TempDirs() {
        // The error code form keeps a failed removal from throwing out of a destructor.
        std::error_code ec;
        for (const std::string& d : dirs) std::filesystem::remove_all(d, ec);
    }
};
TempDirs g_temp_dirs;

u64 fnv1a(u64 h, const u8* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

std::string cache_dir() {
#ifdef CORVANE_BINARY_DIR
    std::string dir = std::string(CORVANE_BINARY_DIR) + "/test_fixtures/chd";
#else
    std::string dir = std::filesystem::temp_directory_path().string() + "/corvane-chd-fixtures";
#endif
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}
}  // namespace

const Image& image(const std::string& name) {
    // References to map elements stay valid while others are added, so a caller may hold one image
    // and ask for the other.
    static std::map<std::string, Image> images;
    auto it = images.find(name);
    if (it != images.end()) return it->second;
    Image img = name == "mixed" ? make_mixed() : make_split();
    g_temp_dirs.dirs.push_back(img.dir);
    std::vector<u8> cue = read_file(img.cue);
    img.key = fnv1a(0xCBF29CE484222325ull, cue.data(), cue.size());
    for (const Track& t : img.tracks) img.key = fnv1a(img.key, t.sectors.data(), t.sectors.size());
    return images.emplace(name, std::move(img)).first->second;
}

std::string chd(const std::string& image_name, const std::string& codecs, u32 hunk_bytes) {
    const Image& img = image(image_name);
    std::string name = codecs;
    for (char& c : name) {
        if (c == ',') c = '_';
    }
    char key[32];
    std::snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(img.key));
    std::string out = cache_dir() + "/" + image_name + "-" + key + "-" + name + "-" + std::to_string(hunk_bytes) + ".chd";
    std::error_code ec;
    if (std::filesystem::exists(out, ec)) return out;
    // Made under a name of this process, checked, then renamed into place:
    // a concurrent test process may do the same with identical bytes.
    std::string tmp = img.dir + "/" + name + "-" + std::to_string(hunk_bytes) + ".chd";
    // Neither the key nor the file name reflects the fixed options here, so after changing them
    // the cached CHDs must be deleted for the change to show.
    std::string cmd = "chdman createcd -f -np 2 -i '" + img.cue + "' -o '" + tmp + "' -c " + codecs;
    if (hunk_bytes) cmd += " -hs " + std::to_string(hunk_bytes);
    bool made = run(cmd + " >/dev/null 2>&1") == 0;
    EXPECT_TRUE(made) << cmd;
    // chdman can write a damaged map for images of few hunks; check that
    // the fixture itself is sound before blaming the reader.
    if (made && codecs != "none") {
        made = run("chdman verify -i '" + tmp + "' >/dev/null 2>&1") == 0;
        EXPECT_TRUE(made) << "chdman verify " << tmp;
    }
    // A failed CHD stays out of the cache, so the next request runs chdman again.
    if (!made) return tmp;
    // Copied beside its final name first: a rename within one folder takes effect in one step, so
    // other processes see no half-written CHD. The process id keeps their partial files apart.
    std::filesystem::copy_file(tmp, out + ".part" + std::to_string(::getpid()), std::filesystem::copy_options::overwrite_existing, ec);
    std::filesystem::rename(out + ".part" + std::to_string(::getpid()), out, ec);
    EXPECT_FALSE(ec) << "cannot cache " << out;
    return out;
}

}  // namespace chd_test
