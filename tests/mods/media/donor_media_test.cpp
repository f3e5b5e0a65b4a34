// Donor media: the declared size and digest are checked first, then the
// medium by its format: plain files, N64 ROMs in their three byte orders,
// and the data track of a disc image (an ISO9660 volume made by
// genisoimage, the same volume as raw sectors beside an audio track, as a
// CHD made by chdman).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "disc_audio/disc/cd_sector.h"
#include "mods/manifest/mod_values.h"
#include "mods/media/mod_donor_media.h"
#include "tests/support/run_program.h"
#include "tests/support/test_paths.h"

using namespace CorvaneV4;
namespace fs = std::filesystem;

namespace {
struct TempDir {
    fs::path path = test_temp_dir("donor_media");
    ~TempDir() { fs::remove_all(path); }
};

std::vector<u8> read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_all(const fs::path& path, const std::vector<u8>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

struct Load {
    bool ok = false;
    std::string reason;
    ModDonorMedia media;
};

Load load(const fs::path& path, const std::string& format, u64 size, const std::string& sha256) {
    Load r;
    r.media = std::make_shared<const std::vector<u8>>(1, 0);  // emptied on entry
    r.reason = "stale";
    r.ok = mod_load_donor_media(path, format, size, sha256, r.media, &r.reason);
    EXPECT_EQ(bool(r.media), r.ok);
    EXPECT_EQ(r.reason.empty(), r.ok) << r.reason;
    return r;
}

// A 64-byte ROM in big-endian order: the magic, then counting bytes.
std::vector<u8> n64_rom() {
    std::vector<u8> rom(64);
    rom[0] = 0x80, rom[1] = 0x37, rom[2] = 0x12, rom[3] = 0x40;
    for (size_t i = 4; i < rom.size(); ++i) rom[i] = u8(i * 7);
    return rom;
}

// An ISO9660 volume of a folder with one patterned file.
fs::path make_iso(const fs::path& dir) {
    fs::create_directories(dir / "tree");
    std::vector<u8> content(40000);
    for (size_t i = 0; i < content.size(); ++i) content[i] = u8(i * 31 + i / 251);
    write_all(dir / "tree" / "DATA.BIN", content);
    const fs::path iso = dir / "volume.iso";
    int status = -1;
    const std::string out =
        run_shell_capture("genisoimage -quiet -V DONOR -o '" + iso.string() + "' '" + (dir / "tree").string() + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    return iso;
}

std::string msf(u32 lba) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", lba / 4500, lba / 75 % 60, lba % 75);
    return text;
}

// The volume as raw sectors in "<name>.bin" with its cue sheet: Mode 2
// followed by a two-second pregap and a second of audio in the same file,
// or Mode 1 alone.
fs::path make_raw_disc(const fs::path& dir, const std::string& name, const std::vector<u8>& volume, bool mode2) {
    const u32 n = u32(volume.size() / 2048);
    std::vector<u8> bin;
    for (u32 lba = 0; lba < n; ++lba) {
        u8 s[2352];
        static constexpr u8 k_data[4] = {0, 0, 0x08, 0};  // subheader: a data sector
        const u8* user = volume.data() + size_t(lba) * 2048;
        if (mode2)
            cd_sector_build_mode2_form1(s, lba, k_data, user);
        else
            cd_sector_build_mode1(s, lba, user);
        bin.insert(bin.end(), s, s + sizeof s);
    }
    std::ofstream cue(dir / (name + ".cue"));
    cue << "FILE \"" << name << ".bin\" BINARY\n";
    if (mode2) {
        for (u32 i = 0; i < 225; ++i)
            for (u32 j = 0; j < 2352; ++j) bin.push_back(u8(j ^ i));
        cue << "  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 00 " << msf(n)
            << "\n    INDEX 01 " << msf(n + 150) << "\n";
    } else {
        cue << "  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n";
    }
    write_all(dir / (name + ".bin"), bin);
    return dir / (name + ".cue");
}
}  // namespace

TEST(DonorMedia, DeclarationsAreCheckedFirst) {
    TempDir dir;
    const std::vector<u8> bytes = {1, 2, 3};
    write_all(dir.path / "f.bin", bytes);
    const std::string sha = mod_sha256_hex(bytes);
    std::string upper = sha;
    for (char& c : upper) c = char(std::toupper(c));
    struct Case {
        const char* what;
        u64 size;
        std::string sha256;
        std::string format;
    };
    const Case cases[] = {
        {"an upper-case digest", 3, upper, "file"},
        {"size 0", 0, sha, "file"},
        {"over 512 MiB", MOD_DONOR_MEDIA_LIMIT + 1, sha, "file"},
        {"a short digest", 3, sha.substr(1), "file"},
        {"before the format is looked at", 0, sha, "folder"},
    };
    for (const Case& c : cases) {
        const Load r = load(dir.path / "f.bin", c.format, c.size, c.sha256);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_EQ(r.reason, "invalid donor size or SHA-256") << c.what;
    }
    EXPECT_EQ(load(dir.path / "f.bin", "folder", 3, sha).reason, "unsupported donor media format");
}

TEST(DonorMedia, PlainFilesAndRoms) {
    TempDir dir;
    const std::vector<u8> rom = n64_rom();
    std::vector<u8> swapped = rom, reversed = rom;
    for (size_t i = 0; i < rom.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    for (size_t i = 0; i < rom.size(); i += 4) std::reverse(reversed.begin() + long(i), reversed.begin() + long(i) + 4);
    ASSERT_EQ(std::vector<u8>(swapped.begin(), swapped.begin() + 4), (std::vector<u8>{0x37, 0x80, 0x40, 0x12}));
    write_all(dir.path / "big.z64", rom);
    write_all(dir.path / "swapped.v64", swapped);
    write_all(dir.path / "reversed.n64", reversed);
    const std::string sha = mod_sha256_hex(rom);
    for (const char* name : {"big.z64", "swapped.v64", "reversed.n64"}) {
        const Load r = load(dir.path / name, "n64-rom", 64, sha);
        ASSERT_TRUE(r.ok) << name << ": " << r.reason;
        EXPECT_EQ(*r.media, rom) << name;
    }
    // As a plain file the swapped ROM is taken as it is.
    EXPECT_EQ(*load(dir.path / "swapped.v64", "file", 64, mod_sha256_hex(swapped)).media, swapped);

    std::vector<u8> odd = rom;
    odd[0] = 0x12;
    write_all(dir.path / "odd.rom", odd);
    write_all(dir.path / "short.rom", std::vector<u8>(rom.begin(), rom.begin() + 62));
    std::vector<u8> longer = rom;
    longer.push_back(0);
    write_all(dir.path / "longer.bin", longer);
    struct Case {
        const char* file;
        const char* format;
        u64 size;
        const char* reason;
    };
    const Case cases[] = {
        {"odd.rom", "n64-rom", 64, "unrecognized N64 ROM byte order"},
        {"short.rom", "n64-rom", 62, "invalid N64 ROM size"},
        {"longer.bin", "file", 64, "donor file size does not match"},
        {"longer.bin", "n64-rom", 64, "donor file size does not match"},
        {"swapped.v64", "file", 64, "donor SHA-256 does not match"},
    };
    for (const Case& c : cases) EXPECT_EQ(load(dir.path / c.file, c.format, c.size, sha).reason, c.reason) << c.file;
    // A file that is not there fails with the system's own message.
    const Load missing = load(dir.path / "missing.bin", "file", 64, sha);
    EXPECT_FALSE(missing.ok);
}

TEST(DonorMedia, DiscDataTrackInEveryImageForm) {
    TempDir dir;
    const fs::path iso = make_iso(dir.path);
    const std::vector<u8> volume = read_all(iso);
    ASSERT_GT(volume.size(), 17u * 2048) << "genisoimage made no volume";
    ASSERT_EQ(volume.size() % 2048, 0u);
    const std::string sha = mod_sha256_hex(volume);

    // A bare volume: n is the lead-out.
    const Load bare = load(iso, "psx-disc", volume.size(), sha);
    ASSERT_TRUE(bare.ok) << bare.reason;
    EXPECT_EQ(*bare.media, volume);
    EXPECT_EQ(load(iso, "psx-disc", volume.size() + 2048, sha).reason, "donor data-track size does not match");

    // Raw Mode 2 sectors with an audio track after them: only the data
    // track, up to track 2's pregap, is read. Raw Mode 1 sectors alone.
    const fs::path cue = make_raw_disc(dir.path, "mode2", volume, true);
    const Load raw = load(cue, "psx-disc", volume.size(), sha);
    ASSERT_TRUE(raw.ok) << raw.reason;
    EXPECT_EQ(*raw.media, volume);
    const Load mode1 = load(make_raw_disc(dir.path, "mode1", volume, false), "psx-disc", volume.size(), sha);
    ASSERT_TRUE(mode1.ok) << mode1.reason;
    EXPECT_EQ(*mode1.media, volume);

    // The same volume as a CHD, when chdman is at hand.
    int status = -1;
    const fs::path chd = dir.path / "volume.chd";
    const std::string out =
        run_shell_capture("chdman createcd -i '" + iso.string() + "' -o '" + chd.string() + "' 2>&1", &status);
    if (status == 0) {
        const Load compressed = load(chd, "psx-disc", volume.size(), sha);
        ASSERT_TRUE(compressed.ok) << compressed.reason;
        EXPECT_EQ(*compressed.media, volume);
    } else {
        std::cout << "chdman is not installed: the CHD case is skipped (" << out << ")\n";
    }

    // One byte of the volume changed.
    std::vector<u8> changed = volume;
    changed[volume.size() - 3000] ^= 1;
    write_all(dir.path / "changed.iso", changed);
    EXPECT_EQ(load(dir.path / "changed.iso", "psx-disc", volume.size(), sha).reason, "donor SHA-256 does not match");

    // A mode-0 sector inside the data track.
    std::vector<u8> bin = read_all(dir.path / "mode2.bin");
    bin[20 * 2352 + 15] = 0;
    write_all(dir.path / "mode2.bin", bin);
    EXPECT_EQ(load(cue, "psx-disc", volume.size(), sha).reason, "donor volume contains a non-data sector");

    // No ISO9660 volume, and no disc at all.
    write_all(dir.path / "zeros.iso", std::vector<u8>(volume.size()));
    EXPECT_EQ(load(dir.path / "zeros.iso", "psx-disc", volume.size(), sha).reason,
              "donor disc is not a 2048-byte ISO9660 volume");
    EXPECT_EQ(load(dir.path / "none.cue", "psx-disc", volume.size(), sha).reason, "cannot open donor disc");
}
