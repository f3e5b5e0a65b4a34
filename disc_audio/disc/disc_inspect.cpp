/*
 * Examines a disc image once and gathers the findings in one DiscInspection, which every step
 * reads and adds to. The table-of-contents pass runs first: it opens the mount path as a DiscImage
 * and records serial, tracks, lead-out and fingerprint. Then a CHD is scanned through decoded
 * sectors, and other images through the bytes of their data file, for the volume descriptor, a
 * serial still missing and an optional CRC-32. The order matters: later steps keep a serial
 * already found, and the netplay check compares values that the first pass stored. Problems end up
 * as text in the result.
 */
#include "disc_audio/disc/disc_inspect.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "disc_audio/disc/disc_image.h"
#include "disc_audio/disc/disc_mount.h"
#include "disc_audio/disc/disc_paths.h"
#include "platform/hash_crc32.h"
#include "platform/hash_sha256.h"

namespace {

constexpr u32 kUserSize = 2048;
constexpr u32 kRawSize = 2352;
constexpr size_t kSystemCnfMax = 4096;
// 8192 sectors of 2048 user bytes are 16 MiB, the same bound as for plain files.
constexpr u32 kChdScanSectors = 8192;
constexpr u64 kPlainScanBytes = 16u << 20;
// The 24 skips the sync (12 bytes), header (4) and subheader (8) that come before the user data of
// a raw Mode 2 sector.
constexpr u64 kRawDescriptorOffset = 16 * 2352 + 24;  // 37,656
constexpr u64 kCookedDescriptorOffset = 16 * 2048;    // 32,768

// Type 1, the ISO9660 signature and version 1 must all be there. Reads 7 bytes of `s`.
bool is_primary_descriptor(const u8* s) { return s[0] == 1 && std::memcmp(s + 1, "CD001", 5) == 0 && s[6] == 1; }

std::string descriptor_volume_id(const u8* s) {
    std::string id(reinterpret_cast<const char*>(s + 40), 32);
    while (!id.empty() && (id.back() == ' ' || id.back() == '\t')) id.pop_back();
    return id;
}

// The cast to unsigned char is needed: toupper is undefined for negative values, which a plain
// char above 127 can be.
std::string upper_copy(const std::string& s) {
    std::string u = s;
    for (char& c : u) c = (char)std::toupper((unsigned char)c);
    return u;
}

// Searches for the expected serial in two spellings, as given and as a boot file name:
// "SLUS-00594" also becomes "SLUS_005.94". The search respects case, so a lower-case name on the
// disc can match only through out->serial, which the parser has put in upper case. Call it after
// out->serial is settled.
void match_serial(DiscInspection* out, const std::string& expected, const u8* bytes, size_t size) {
    std::string e = upper_copy(expected);
    std::string alt = e;
    if (e.size() == 10 && e[4] == '-') alt = e.substr(0, 4) + "_" + e.substr(5, 3) + "." + e.substr(8, 2);
    out->serial_matches = (buffer_contains(bytes, size, e) || buffer_contains(bytes, size, alt) ||
                           (!out->serial.empty() && out->serial == e))
                              ? 1
                              : 0;
}

// The disc's own serial decides. Without one the region follows from the expected serial, so a
// region alone doesn't prove that a serial was found.
void set_region(DiscInspection* out, const std::string& expected) {
    out->region = disc_region_from_serial(out->serial.empty() ? expected : out->serial);
}

std::string format_fingerprint(DiscImage* image) {
    std::string text = disc_toc_fingerprint_text(image);
    u8 digest[32];
    sha256_compute(text.data(), text.size(), digest);
    return sha256_hex(digest);
}

// Built byte by byte, so neither the alignment of `p` nor the host's byte order matters.
u32 le32(const u8* p) { return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24; }

// Why an opened image is shorter than it says it is, or empty: a data file
// cut inside a sector, a track of the cue sheet that begins where its file
// has already ended, or an ISO9660 volume larger than its data track.
std::string cut_short_reason(const DiscImage& image, const u8* descriptor) {
    // The size is read again here because DiscFile::sector_count has already dropped the
    // remainder. A file whose size can't be read is passed over. A CHD image lists no files and
    // skips this loop.
    for (const DiscFile& f : image.files) {
        std::error_code ec;
        const u64 size = std::filesystem::file_size(f.path, ec);
        const u32 sector = f.raw ? kRawSize : kUserSize;
        if (!ec && size % sector != 0)
            return "its data file " + std::filesystem::path(f.path).filename().string() + " ends inside a sector (" +
                   std::to_string(size) + " bytes, not a whole number of " + std::to_string(sector) + "-byte sectors)";
    }
    for (const DiscTrack& t : image.tracks)
        if (image.tracks.size() > 1 && t.start_lba >= image.leadout_lba)
            return "track " + std::to_string(t.number) + " begins past the end of the image";
    // Start LBAs must rise strictly, so two equal ones are reported too.
    for (size_t i = 1; i < image.tracks.size(); ++i)
        if (image.tracks[i].start_lba <= image.tracks[i - 1].start_lba)
            return "track " + std::to_string(image.tracks[i].number) + " begins past the end of its file";
    // Offset 80 holds the volume's size in sectors. The data track ends where the second track's
    // pregap begins, or at the lead-out if it is the only track. With a start of 0 and a pregap at
    // 200000, a volume of 200150 sectors is reported. Testing `end > first` before subtracting
    // keeps the unsigned difference from wrapping.
    if (descriptor && !image.tracks.empty()) {
        const u32 first = image.tracks[0].start_lba;
        const u32 end = image.tracks.size() > 1 ? image.tracks[1].pregap_lba : image.leadout_lba;
        const u32 volume = le32(descriptor + 80);
        if (end > first && volume > end - first)
            return "its ISO9660 volume has " + std::to_string(volume) + " sectors, its data track " +
                   std::to_string(end - first);
    }
    return std::string();
}

// Table of contents of the mount path, and the serial named by SYSTEM.CNF.
void inspect_toc(DiscInspection* out, const std::string& mount_path) {
    DiscImage image;
    // On failure toc_mounted and the track fields keep their zeros, and a later step may replace
    // this message with its own.
    if (!disc_image_open(&image, mount_path)) {
        out->message = "Could not mount the disc image for TOC inspection (missing track FILE or unreadable cue).";
        return;
    }
    out->toc_mounted = 1;
    u8 sector[kUserSize];
    // ISO9660 puts its first volume descriptor in sector 16. The buffer is judged only after a
    // successful read.
    const bool iso = disc_image_read_user_sector(&image, 16, sector) && is_primary_descriptor(sector);
    if (iso) {
        std::vector<u8> cnf(kSystemCnfMax);
        // If nothing is read, n is 0 and the serial stays empty, which leaves it to the later
        // scan.
        size_t n = disc_image_read_file(&image, "SYSTEM.CNF", cnf.data(), cnf.size());
        out->serial = disc_parse_boot_serial(cnf.data(), n);
    }
    const std::string cut = cut_short_reason(image, iso ? sector : nullptr);
    if (!cut.empty()) {
        out->cut_short = 1;
        out->cut_short_message = "The disc image is cut short: " + cut + ".";
    }
    // The same floor of 1 is used in the fingerprint text, so both agree even for an empty track
    // list.
    out->tracks = std::max<i32>(1, (i32)disc_image_track_count(&image));
    out->leadout = disc_image_leadout_lba(&image);
    out->toc_fingerprint = format_fingerprint(&image);
    disc_image_destroy(&image);
}

// Opens its own DiscImage, separate from the one used for the table of contents. A failed scan
// leaves its message but doesn't stop the region or checksum steps.
void inspect_chd(DiscInspection* out, const std::string& path, const std::string& expected_serial,
                 u32 expected_checksum, bool compute_checksum) {
    DiscImage image;
    if (!disc_image_open(&image, path)) {
        out->message = "Could not open or decode the CHD disc image.";
        return;
    }
    out->opened = 1;
    u8 sector[kUserSize];
    out->iso_found = disc_image_read_user_sector(&image, 16, sector) && is_primary_descriptor(sector);
    if (!out->iso_found) {
        out->message = "No ISO9660 CD001 header was found in the CHD data track.";
        set_region(out, expected_serial);
        return;
    }
    out->volume_id = descriptor_volume_id(sector);
    const u32 leadout = disc_image_leadout_lba(&image);
    // Capped at the lead-out so that a short image isn't read past its end: 5000 sectors need a
    // buffer of 10,240,000 bytes. User areas are joined without gaps, so text that crosses a
    // sector boundary can still be found.
    const u32 count = std::min(leadout, kChdScanSectors);
    std::vector<u8> buf((size_t)count * kUserSize);
    bool scanned = true;
    for (u32 i = 0; i < count && scanned; ++i) scanned = disc_image_read_user_sector(&image, i, buf.data() + (size_t)i * kUserSize);
    if (!scanned) {
        out->message = "The CHD header is present, but its data track could not be scanned.";
    } else {
        // A serial from SYSTEM.CNF wins over one found by scanning. The match comes second because
        // it also compares out->serial.
        if (out->serial.empty()) out->serial = disc_parse_boot_serial(buf.data(), buf.size());
        if (out->serial_expected) match_serial(out, expected_serial, buf.data(), buf.size());
    }
    set_region(out, expected_serial);
    if (compute_checksum) {
        u8 raw[kRawSize];
        // CRC-32 starts with all bits set and is inverted at the end. It runs over decoded
        // 2352-byte sectors rather than the CHD file's own bytes, so the way the CHD was
        // compressed has no effect on it.
        u32 crc = 0xFFFFFFFFu;
        bool ok = true;
        for (u32 lba = 0; lba < leadout && ok; ++lba) {
            ok = disc_image_read_raw_sector(&image, lba, raw);
            if (ok) crc = crc32_update(crc, raw, kRawSize);
        }
        if (!ok) {
            out->message = "The CHD opened, but a raw sector could not be decoded.";
        } else {
            out->checksum_computed = 1;
            out->checksum = ~crc;
            // checksum_matches stays 0 unless a comparison was requested and the CRC covered every
            // sector.
            if (out->checksum_compare_requested) out->checksum_matches = out->checksum == expected_checksum;
        }
    }
    disc_image_destroy(&image);
}

// Clears the state first because an earlier read that hit the end leaves the fail bit set, and
// seekg would then do nothing. A short read counts as failure, though `dst` may already be partly
// written.
bool read_exact(std::ifstream& f, u64 offset, u8* dst, size_t size) {
    f.clear();
    f.seekg((std::streamoff)offset, std::ios::beg);
    if (!f) return false;
    f.read(reinterpret_cast<char*>(dst), (std::streamsize)size);
    return (size_t)f.gcount() == size;
}

// Works on the bytes of plan.data_path alone, the checksum included. Facts about tracks come from
// what inspect_toc left in `out`.
void inspect_plain(DiscInspection* out, const DiscMountPlan& plan, const std::string& expected_serial,
                   u32 expected_checksum, bool compute_checksum, const DiscNetplayRequirements* req) {
    std::error_code ec;
    std::ifstream f;
    // Some platforms let a stream open a directory, so one is ruled out first and then handled
    // like a file that didn't open. Passing `ec` keeps the test from throwing.
    if (!std::filesystem::is_directory(plan.data_path, ec)) f.open(plan.data_path, std::ios::binary);
    if (!f.is_open()) {
        out->message = plan.warning.empty() ? "Could not open the disc image or its CUE-referenced BIN file."
                                            : plan.warning;
        // With no requirements given, netplay is refused here only if the table of contents failed
        // to mount as well.
        if (req)
            disc_netplay_requirements(out, *req);
        else if (!out->toc_mounted)
            out->netplay_ok = 0;
        return;
    }
    out->opened = 1;
    u64 size = 0;
    f.seekg(0, std::ios::end);
    // Kept signed because tellg answers -1 on failure. The size then stays 0, both probes below
    // are skipped and the image ends as one without a descriptor.
    std::streamoff end = f ? (std::streamoff)f.tellg() : -1;
    if (end > 0) size = (u64)end;
    u8 desc[kUserSize];
    bool found = false;
    // Each probe needs the whole 2048-byte descriptor inside the file: at least 39,704 bytes for
    // raw and 34,816 for cooked. The cooked place is tried only if the raw one held no descriptor.
    if (size >= kRawDescriptorOffset + kUserSize)
        found = read_exact(f, kRawDescriptorOffset, desc, kUserSize) && is_primary_descriptor(desc);
    if (!found && size >= kCookedDescriptorOffset + kUserSize)
        found = read_exact(f, kCookedDescriptorOffset, desc, kUserSize) && is_primary_descriptor(desc);
    out->iso_found = found ? 1 : 0;
    if (!found) {
        out->message = "No ISO9660 CD001 header was found at the standard PS1 disc locations.";
        set_region(out, expected_serial);
        if (req) disc_netplay_requirements(out, *req);
        return;
    }
    out->volume_id = descriptor_volume_id(desc);
    // Never larger than the file, so a short read here means a real read failure. In a raw image
    // the buffer also holds the 304 bytes per sector that aren't user data, which split any text
    // crossing a sector boundary.
    std::vector<u8> buf((size_t)std::min(size, kPlainScanBytes));
    if (!read_exact(f, 0, buf.data(), buf.size())) {
        out->message = "The ISO header is present, but the image could not be scanned.";
    } else {
        if (out->serial.empty()) out->serial = disc_parse_boot_serial(buf.data(), buf.size());
        if (out->serial_expected) match_serial(out, expected_serial, buf.data(), buf.size());
    }
    set_region(out, expected_serial);
    if (compute_checksum) {
        std::vector<u8> chunk(1u << 20);
        u32 crc = 0xFFFFFFFFu;
        u64 done = 0;
        f.clear();
        f.seekg(0, std::ios::beg);
        // The last read usually comes up short and sets the fail bit, but its bytes are added
        // before the loop tests the stream again. A file of 2.5 MiB takes reads of 1, 1 and 0.5
        // MiB.
        while (f) {
            f.read(reinterpret_cast<char*>(chunk.data()), (std::streamsize)chunk.size());
            size_t got = (size_t)f.gcount();
            crc = crc32_update(crc, chunk.data(), got);
            done += got;
        }
        // A CRC is published only if every byte of the measured size went into it.
        if (done == size && !f.bad()) {
            out->checksum_computed = 1;
            out->checksum = ~crc;
            if (out->checksum_compare_requested) out->checksum_matches = out->checksum == expected_checksum;
        }
    }
    if (req) disc_netplay_requirements(out, *req);
}

}  // namespace

// Every byte of this text is hashed, so a change of label, order or line end alters all
// fingerprints and breaks matches with stored ones. One data track at 0 with a lead-out of 150000
// gives, after the first line, "tracks=1", "leadout=150000" and "t=1,a=0,start=0,pregap=0". Tracks
// are looked up by number, and a number that is absent yields zeros.
std::string disc_toc_fingerprint_text(const DiscImage* image) {
    i32 tracks = std::max<i32>(1, (i32)disc_image_track_count(image));
    std::string text = "corvane-toc-v1\n";
    text += "tracks=" + std::to_string(tracks) + "\n";
    text += "leadout=" + std::to_string(disc_image_leadout_lba(image)) + "\n";
    for (i32 i = 1; i <= tracks; ++i) {
        text += "t=" + std::to_string(i) + ",a=" + std::to_string(disc_image_track_is_audio(image, (u32)i) ? 1 : 0) +
                ",start=" + std::to_string(disc_image_track_start_lba(image, (u32)i)) +
                ",pregap=" + std::to_string(disc_image_track_pregap(image, (u32)i)) + "\n";
    }
    return text;
}

bool buffer_contains(const u8* bytes, size_t size, const std::string& text) {
    // Empty text must be refused here, since std::search would report it as found at the start.
    if (!bytes || text.empty() || text.size() > size) return false;
    const u8* needle = reinterpret_cast<const u8*>(text.data());
    return std::search(bytes, bytes + size, needle, needle + text.size()) != bytes + size;
}

// Looks at the first four characters only, in either case. A shorter serial or an unlisted prefix
// gives an empty region.
std::string disc_region_from_serial(const std::string& serial) {
    if (serial.size() < 4) return std::string();
    const std::string p = upper_copy(serial.substr(0, 4));
    if (p == "SCUS" || p == "SLUS" || p == "LSP9") return "NTSC-U";
    if (p == "SCES" || p == "SLES" || p == "SCED" || p == "SLED") return "PAL";
    if (p == "SCPS" || p == "SLPS" || p == "SLPM" || p == "SCPM" || p == "ESPM") return "NTSC-J";
    return std::string();
}

// Tries each "cdrom:" in turn until the name after it has the form of a serial. From
// "cdrom:\SLUS_005.94;1" the name is "SLUS_005.94", which without punctuation is "SLUS00594" and
// is returned as "SLUS-00594".
std::string disc_parse_boot_serial(const u8* bytes, size_t size) {
    static const char kKey[] = "cdrom:";
    const size_t key_len = 6;
    if (!bytes) return std::string();
    // At least one byte must follow the key. Adding to `i` rather than subtracting from `size`
    // avoids wrapping when the buffer is shorter than the key.
    for (size_t i = 0; i + key_len < size; ++i) {
        bool hit = true;
        for (size_t k = 0; k < key_len && hit; ++k) hit = std::tolower(bytes[i + k]) == kKey[k];
        if (!hit) continue;
        size_t p = i + key_len;
        while (p < size && (bytes[p] == '\\' || bytes[p] == '/')) ++p;
        std::string name;
        // The length limit ends a name that runs on into binary data with no terminator.
        while (p < size && name.size() < 33) {
            u8 c = bytes[p];
            if (c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';') break;
            name.push_back((char)c);
            ++p;
        }
        // Keeps the last path component, so a boot file inside a folder gives the same serial.
        size_t slash = name.find_last_of("\\/");
        if (slash != std::string::npos) name = name.substr(slash + 1);
        std::string clean;
        for (char c : name)
            if (std::isalnum((unsigned char)c)) clean.push_back((char)std::toupper((unsigned char)c));
        // Four letters and five digits are required, and anything after these nine characters is
        // ignored. A name that doesn't fit sends the search on to the next key.
        if (clean.size() >= 9) {
            bool ok = true;
            for (int k = 0; k < 4; ++k) ok = ok && std::isalpha((unsigned char)clean[k]);
            for (int k = 4; k < 9; ++k) ok = ok && std::isdigit((unsigned char)clean[k]);
            if (ok) return clean.substr(0, 4) + "-" + clean.substr(4, 5);
        }
    }
    return std::string();
}

// Reports the first requirement that fails and no others. Mounting is tested first because the
// track count, lead-out and fingerprint are filled in only when it succeeded. Both result fields
// are reset at the start, so the check can be repeated on the same inspection.
void disc_netplay_requirements(DiscInspection* in, const DiscNetplayRequirements& req) {
    in->netplay_ok = 1;
    in->netplay_message.clear();
    char text[160];
    if (!in->toc_mounted) {
        in->netplay_message = "Disc TOC could not be opened for netplay.";
    } else if (req.require_full_cue && (in->fallback || !in->is_cue)) {
        in->netplay_message = "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump.";
    } else if (req.required_tracks > 0 && req.required_tracks != in->tracks) {
        std::snprintf(text, sizeof text, "Disc has %d track(s); netplay requires %d (use the supported multi-track .cue dump).",
                      in->tracks, req.required_tracks);
        in->netplay_message = text;
    } else if (req.require_leadout && req.required_leadout != in->leadout) {
        std::snprintf(text, sizeof text, "Disc lead-out LBA %u != required %u.", in->leadout, req.required_leadout);
        in->netplay_message = text;
    } else if (!req.required_toc_fingerprint.empty() && req.required_toc_fingerprint != in->toc_fingerprint) {
        in->netplay_message = "Disc TOC fingerprint does not match this build's required dump.";
    } else {
        // Reached when no requirement failed, and leaves before the refusal below.
        return;
    }
    in->netplay_ok = 0;
}

// `requirements` may be null. Asking for a comparison without also asking for the computation
// leaves checksum_matches at 0.
void disc_inspect_image(DiscInspection* out, const std::string& path, const std::string& expected_serial,
                        u32 expected_checksum, bool compare_checksum, bool compute_checksum,
                        const DiscNetplayRequirements* requirements) {
    *out = DiscInspection();
    out->netplay_ok = 1;
    out->serial_expected = expected_serial.empty() ? 0 : 1;
    out->checksum_compare_requested = compare_checksum ? 1 : 0;
    DiscMountPlan plan = cue_resolve_mount_path(path);
    out->is_cue = plan.is_cue;
    out->fallback = plan.fallback;
    out->redirected = plan.redirected;
    inspect_toc(out, plan.mount_path);
    // Decided by the resolved mount path, which may differ from the path the caller gave.
    if (path_has_extension(plan.mount_path, ".chd"))
        inspect_chd(out, plan.mount_path, expected_serial, expected_checksum, compute_checksum);
    else
        inspect_plain(out, plan, expected_serial, expected_checksum, compute_checksum, requirements);
    // A cut-short image has its own fields, and takes over the general message only if no other
    // problem has claimed it.
    if (out->cut_short && out->message.empty()) out->message = out->cut_short_message;
}
